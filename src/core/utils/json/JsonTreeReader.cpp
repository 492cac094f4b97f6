/*
 * Builds the tree from nlohmann's event callbacks. Each value goes into the innermost open
 * container, or becomes the root when none is open. In an object, key() first picks the slot the
 * next value fills. open_ is a stack of open containers capped at maxDepth. A parse error's text
 * is stripped of quoted input before read() throws it.
 */
#include "core/utils/json/JsonTreeReader.h"

#include "core/utils/json/JsonDecodingException.h"

namespace kestrune {

namespace {

// Below this many members a linear search is cheaper than an index.
constexpr std::size_t indexFrom = 16;

}  // namespace

JsonTreeReader::Tree JsonTreeReader::read(std::string_view text) {
  Tree root;
  JsonTreeReader reader(root);
  // sax_parse returns false once a handler returns false, which here is either parse_error or a
  // depth refusal in open(); both set failure_ first.
  if (!Tree::sax_parse(text.begin(), text.end(), &reader)) {
    throw JsonDecodingException("Malformed JSON: " + reader.failure_);
  }
  return root;
}

JsonTreeReader::Tree* JsonTreeReader::place(Tree&& value) {
  if (open_.empty()) {
    // With nothing open, the value is the whole document.
    root_ = std::move(value);
    return &root_;
  }
  Tree& container = *open_.back().node;
  if (container.is_array()) {
    container.get_ref<Tree::array_t&>().push_back(std::move(value));
    return &container.get_ref<Tree::array_t&>().back();
  }
  *member_ = std::move(value);
  return member_;
}

bool JsonTreeReader::open(Tree&& container) {
  // Counts the containers already open: with 512 open, the next start_object or start_array fails.
  if (open_.size() >= maxDepth) {
    failure_ = "nested deeper than " + std::to_string(maxDepth) + " levels";
    return false;
  }
  // The container is placed first, so the stack holds its address inside the parent, where its own
  // children will go.
  open_.push_back({place(std::move(container)), nullptr});
  return true;
}

bool JsonTreeReader::null() {
  place(Tree(nullptr));
  return true;
}

bool JsonTreeReader::boolean(bool value) {
  place(Tree(value));
  return true;
}

bool JsonTreeReader::number_integer(Tree::number_integer_t value) {
  place(Tree(value));
  return true;
}

bool JsonTreeReader::number_unsigned(Tree::number_unsigned_t value) {
  place(Tree(value));
  return true;
}

bool JsonTreeReader::number_float(Tree::number_float_t value, const Tree::string_t&) {
  place(Tree(value));
  return true;
}

bool JsonTreeReader::string(Tree::string_t& value) {
  place(Tree(std::move(value)));
  return true;
}

bool JsonTreeReader::binary(Tree::binary_t& value) {
  place(Tree(std::move(value)));
  return true;
}

bool JsonTreeReader::start_object(std::size_t) { return open(Tree::object()); }

bool JsonTreeReader::key(Tree::string_t& name) {
  auto& current = open_.back();
  auto& members = current.node->get_ref<Tree::object_t&>();
  // When an object reaches 16 members without an index, every existing name is indexed at once;
  // smaller objects are searched linearly.
  if (!current.names && members.size() >= indexFrom) {
    current.names = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    for (std::size_t index = 0; index < members.size(); ++index) {
      current.names->emplace(members.begin()[index].first, index);
    }
  }
  if (current.names) {
    // A new name is recorded at the position it is about to take at the end. A repeated name finds
    // the first member's slot, and the later value overwrites it there.
    const auto [found, added] = current.names->emplace(name, members.size());
    if (!added) {
      member_ = &members.begin()[found->second].second;
      return true;
    }
  } else {
    for (auto& member : members) {
      if (member.first == name) {
        member_ = &member.second;
        return true;
      }
    }
  }
  members.emplace_back(std::move(name), nullptr);
  member_ = &members.back().second;
  return true;
}

bool JsonTreeReader::end_object() {
  open_.pop_back();
  return true;
}

bool JsonTreeReader::start_array(std::size_t) { return open(Tree::array()); }

bool JsonTreeReader::end_array() {
  open_.pop_back();
  return true;
}

bool JsonTreeReader::parse_error(std::size_t, const std::string&,
                                 const nlohmann::detail::exception& failure) {
  // nlohmann's texts quote the token they last read, which may be a stored secret: keep only the
  // place and the kind of fault.
  std::string text = failure.what();
  // Removes a leading bracketed tag, up to and including its closing "] ".
  if (const auto close = text.find("] "); text.starts_with('[') && close != std::string::npos) {
    text.erase(0, close + 2);
  }
  for (const std::string_view quoting : {"; last read: '", " parsing '"}) {
    // Cuts the text at each quoting phrase, dropping the quoted token and everything after it.
    if (const auto quoted = text.find(quoting); quoted != std::string::npos) text.erase(quoted);
  }
  failure_ = std::move(text);
  // Returning false stops the parse, and read() then throws with failure_.
  return false;
}

}  // namespace kestrune
