#pragma once

// Builds a JSON tree from text for Json::parse. Unlike nlohmann's own reader it refuses nesting
// deeper than a fixed limit, so that no later walk over a tree can exhaust the stack, adds object
// members in constant time, so that wide objects do not parse in quadratic time, and never quotes
// the text in its failures: the text may hold cookie values or tokens.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune {

class JsonTreeReader {
 public:
  using Tree = nlohmann::ordered_json;

  // Deeper than any document of the protocol, shallow enough for every recursive walk.
  static constexpr std::size_t maxDepth = 512;

  // The tree of the whole text; JsonDecodingException "Malformed JSON: ..." otherwise.
  static Tree read(std::string_view text);

  // The event handler nlohmann's reader drives.
  bool null();
  bool boolean(bool value);
  bool number_integer(Tree::number_integer_t value);
  bool number_unsigned(Tree::number_unsigned_t value);
  bool number_float(Tree::number_float_t value, const Tree::string_t& text);
  bool string(Tree::string_t& value);
  bool binary(Tree::binary_t& value);
  bool start_object(std::size_t size);
  bool key(Tree::string_t& name);
  bool end_object();
  bool start_array(std::size_t size);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& failure);

 private:
  // An open object or array. Objects past a few members index their names, so that finding a
  // repeated name (the later value wins, in the first one's place) stays constant time.
  struct Open {
    Tree* node;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> names;
  };

  explicit JsonTreeReader(Tree& root) : root_(root) {}

  Tree* place(Tree&& value);
  bool open(Tree&& container);

  Tree& root_;
  std::vector<Open> open_;
  Tree* member_ = nullptr;
  std::string failure_;
};

}  // namespace kestrune
