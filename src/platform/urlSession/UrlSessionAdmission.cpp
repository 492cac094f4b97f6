#include "platform/urlSession/UrlSessionAdmission.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/urlSession/UrlParts.h"

namespace kestrune::platform {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The scheme and authority of a URL as written, with maybe more after them; empty when the URL
// names no scheme. Equal ones have the same host.
std::string_view originOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

// The host of a URL's transfer as libcurl tells hosts apart: scheme, host name and port, and the
// connect-to entry that the host mappings give it (the address, and its port where it names
// one). Empty for a URL the engine cannot read, which then fails on its own without a
// connection.
std::string readHost(const std::string& url, const UrlSessionTransfer::HostMappings& mappings) {
  // Read as the engine reads a transfer's URL, so that nothing it accepts is refused here.
  const auto parts = UrlParts::of(url, true);
  if (!parts || parts->host.empty()) return {};
  const std::string host = lowerCase(parts->host);
  std::string read = lowerCase(parts->scheme) + "://" + host + ":" + parts->port;
  for (const auto& [name, address] : mappings) {
    // libcurl takes the first entry for the name.
    if (lowerCase(name) == host) return read + " " + lowerCase(address);
  }
  return read;
}

}  // namespace

const std::string& UrlSessionAdmission::hostOf(const std::string& url,
                                               const UrlSessionTransfer::HostMappings& mappings) {
  // A burst goes to one host: its URLs are read once.
  const auto origin = originOf(url);
  if (origin.empty() || origin != last_.origin || mappings != last_.mappings) {
    last_.host = readHost(url, mappings);
    last_.origin = origin;
    last_.mappings = mappings;
  }
  return last_.host;
}

void UrlSessionAdmission::add(std::unique_ptr<UrlSessionTransfer> transfer) {
  if (!transfer->sendable()) return;
  Entry entry{.transfer = std::move(transfer), .order = made_++};
  entry.deadline = entry.transfer->deadline();
  enqueue(std::move(entry));
}

void UrlSessionAdmission::follow(Entry entry) {
  const std::string host = entry.host;
  const std::string connection = std::exchange(entry.connection, std::string());
  const bool sent = std::exchange(entry.sent, false);
  // Waiting in its place first, so that what it held goes to the transfer next in order, which
  // may be this very one.
  enqueue(std::move(entry));
  giveBack(host, connection, sent);
}

void UrlSessionAdmission::declined(Entry entry) {
  // libcurl found no room on the connection after all. Unless it is closing, its server allows
  // no more streams than it carries now: that is its capacity, and its alone.
  const Connection* connection = findConnection(entry.connection);
  if (connection && connection->state && !connection->state->closing) {
    connection->state->capacity = std::max<std::size_t>(connection->sent, 1);
  }
  follow(std::move(entry));
}

void UrlSessionAdmission::enqueue(Entry entry) {
  // One reading of the mappings gives both the host counted here and where the exchange goes.
  entry.host = hostOf(entry.transfer->url(), entry.transfer->hostMappings());
  entry.transfer->route(entry.host);
  entry.waited = false;
  if (entry.host.empty()) {
    // It opens no connection: libcurl refuses its URL at once.
    admitted_.push_back(std::move(entry));
    return;
  }
  const auto [host, made] = hosts_.try_emplace(entry.host);
  auto& state = host->second;
  if (made) state.secure = entry.host.starts_with("https://");
  // With none waiting for its host, and room in all (so none waiting for that either), it
  // starts at once.
  if (state.waiting.empty() && inUse_ < kConnectionsInAll &&
      (roomFor(state, entry) || mayOpen(state))) {
    admit(state, std::move(entry));
    return;
  }
  if (entry.deadline) deadlines_.emplace(*entry.deadline, entry.order, &host->second);
  entry.waited = true;
  host->second.waiting.emplace(entry.order, std::move(entry));
  reconsider(host);
  admitCandidates();
}

const std::string* UrlSessionAdmission::roomFor(const Host& host, const Entry& entry) {
  for (const auto& id : host.multiplexed) {
    const auto& connection = *findConnection(id);
    if (connection.key == entry.transfer->key() && hasRoom(connection)) return &id;
  }
  return nullptr;
}

bool UrlSessionAdmission::hasRoom(const Connection& connection) {
  const ConnectionState& state = *connection.state;
  if (!state.settingsRead || state.closing) return false;
  return connection.transfers < (state.capacity > 0 ? state.capacity : kStreamsPerConnection);
}

bool UrlSessionAdmission::learning(const Connection& connection) {
  return connection.state && !connection.state->settingsRead && !connection.state->closing;
}

bool UrlSessionAdmission::mayOpen(const Host& host) {
  if (host.opening + host.connections >= kConnectionsPerHost) return false;
  if (!host.secure || host.multiplexing == Multiplexing::no) return true;
  // A connection being opened, or one whose server's stream limit is unread, may yet take the
  // burst: it waits for that instead of opening connections that one would have made idle.
  if (host.opening > 0) return false;
  return std::none_of(host.multiplexed.begin(), host.multiplexed.end(),
                      [this](const auto& id) { return learning(*findConnection(id)); });
}

UrlSessionAdmission::Connection* UrlSessionAdmission::findConnection(const std::string& id) {
  const auto found =
      std::find_if(connections_.begin(), connections_.end(),
                   [&](const Connection& connection) { return connection.id == id; });
  return found == connections_.end() ? nullptr : &*found;
}

void UrlSessionAdmission::reconsider(Hosts::iterator host) {
  auto& state = host->second;
  if (state.candidate) {
    candidates_.erase({*state.candidate, &state});
    state.candidate.reset();
  }
  while (!state.waiting.empty()) {
    const auto first = state.waiting.begin();
    if (!roomFor(state, first->second) && !mayOpen(state)) {
      break;  // until one of its host's connections frees, or has room
    }
    if (inUse_ >= kConnectionsInAll) {
      // Until the total has room and every host's older request has had it.
      state.candidate = first->first;
      candidates_.emplace(first->first, &state);
      break;
    }
    admitFirst(host);
  }
}

void UrlSessionAdmission::admitFirst(Hosts::iterator host) {
  auto& state = host->second;
  const auto first = state.waiting.begin();
  Entry entry = std::move(first->second);
  state.waiting.erase(first);
  if (entry.deadline) deadlines_.erase({*entry.deadline, entry.order, &state});
  admit(state, std::move(entry));
}

void UrlSessionAdmission::admit(Host& host, Entry entry) {
  // Until it is sent, it counts in the total as a connection it might open: one given room on a
  // multiplexed connection is not let open one, but libcurl decides that after its own total.
  ++inUse_;
  if (const std::string* id = roomFor(host, entry)) {
    ++findConnection(*id)->transfers;
    entry.connection = *id;
  } else {
    ++host.opening;
  }
  admitted_.push_back(std::move(entry));
}

void UrlSessionAdmission::admitCandidates() {
  while (inUse_ < kConnectionsInAll && !candidates_.empty()) {
    Host* state = candidates_.begin()->second;
    candidates_.erase(candidates_.begin());
    state->candidate.reset();
    const auto host = hosts_.find(state->waiting.begin()->second.host);
    admitFirst(host);
    reconsider(host);
  }
}

void UrlSessionAdmission::connected(Entry& entry, const std::string& id, bool multiplexes,
                                    const std::shared_ptr<ConnectionState>& connectionState) {
  if (entry.host.empty() || entry.sent) return;
  const auto host = hosts_.find(entry.host);
  auto& state = host->second;
  Connection* connection = findConnection(id);
  if (!connection) {
    connection =
        &connections_.emplace_back(Connection{.id = id,
                                              .host = entry.host,
                                              .key = entry.transfer->key(),
                                              .state = multiplexes ? connectionState : nullptr});
    ++state.connections;
    ++inUse_;
    if (connection->state) {
      state.multiplexed.push_back(id);
      if (learning(*connection)) learning_.push_back(id);
    }
  }
  if (state.secure) state.multiplexing = multiplexes ? Multiplexing::yes : Multiplexing::no;
  ++connection->transfers;
  ++connection->sent;
  // What it held until now: a lane, or room on a connection (libcurl may have chosen another).
  --inUse_;
  if (entry.connection.empty()) {
    --state.opening;
  } else {
    leaveConnection(entry.connection, false);
  }
  entry.connection = id;
  entry.sent = true;
  reconsider(host);
  admitCandidates();
}

void UrlSessionAdmission::learnLimits() {
  bool learned = false;
  for (std::size_t i = 0; i < learning_.size();) {
    const Connection* connection = findConnection(learning_[i]);
    if (connection && learning(*connection)) {
      ++i;
      continue;
    }
    if (connection) {
      reconsider(hosts_.find(connection->host));
      learned = true;
    }
    learning_[i] = std::move(learning_.back());
    learning_.pop_back();
  }
  if (learned) admitCandidates();
}

void UrlSessionAdmission::leaveConnection(const std::string& id, bool sent) {
  Connection* found = findConnection(id);
  if (!found) return;
  if (sent) --found->sent;
  if (--found->transfers > 0) return;
  // Idle now: kept by libcurl, and counted no more.
  auto& state = hosts_.find(found->host)->second;
  std::erase(state.multiplexed, id);
  --state.connections;
  --inUse_;
  if (found != &connections_.back()) *found = std::move(connections_.back());
  connections_.pop_back();
}

void UrlSessionAdmission::release(const Entry& entry) {
  giveBack(entry.host, entry.connection, entry.sent);
}

void UrlSessionAdmission::giveBack(const std::string& key, const std::string& connection,
                                   bool sent) {
  const auto host = hosts_.find(key);
  if (key.empty() || host == hosts_.end()) return;
  if (!sent) --inUse_;
  if (connection.empty()) {
    --host->second.opening;
  } else {
    leaveConnection(connection, sent);
  }
  reconsider(host);
  admitCandidates();
  forgetIfIdle(host);
}

void UrlSessionAdmission::forgetIfIdle(Hosts::iterator host) {
  // A few idle hosts are kept, so that their next transfers need no new entry.
  const auto& state = host->second;
  if (state.opening == 0 && state.connections == 0 && state.waiting.empty() &&
      hosts_.size() > kIdleHostsKept) {
    hosts_.erase(host);
  }
}

std::optional<UrlSessionAdmission::Entry> UrlSessionAdmission::next(
    std::chrono::steady_clock::time_point now) {
  while (!admitted_.empty()) {
    Entry entry = std::move(admitted_.front());
    admitted_.pop_front();
    if (!entry.deadline || *entry.deadline > now) return entry;
    fail(entry, now);
    release(entry);
  }
  return std::nullopt;
}

void UrlSessionAdmission::fail(Entry& entry, std::chrono::steady_clock::time_point now) {
  // The engine's own words for a transfer that timed out before any answer byte.
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.transfer->started());
  entry.transfer->fail("Operation timed out after " + std::to_string(spent.count()) +
                           " milliseconds with 0 bytes received",
                       UrlSessionError::Code::timedOut);
}

void UrlSessionAdmission::expire(std::chrono::steady_clock::time_point now) {
  while (!deadlines_.empty() && std::get<0>(*deadlines_.begin()) <= now) {
    const auto [deadline, order, state] = *deadlines_.begin();
    deadlines_.erase(deadlines_.begin());
    const auto found = state->waiting.find(order);
    Entry entry = std::move(found->second);
    state->waiting.erase(found);
    fail(entry, now);
    const auto host = hosts_.find(entry.host);
    if (state->candidate == order) reconsider(host);
    forgetIfIdle(host);
  }
  admitCandidates();
}

std::optional<std::chrono::steady_clock::time_point> UrlSessionAdmission::nextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return std::get<0>(*deadlines_.begin());
}

}  // namespace kestrune::platform
