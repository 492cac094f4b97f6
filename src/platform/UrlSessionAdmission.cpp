#include "platform/UrlSessionAdmission.h"

#include <kestrune/platform/UrlSessionSettings.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/UrlParts.h"

namespace kestrune::platform {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The scheme and authority of a URL as written, with maybe more after them; empty when the URL
// names no scheme. Equal ones have the same host.
std::string_view leadOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

// The host a URL's transfer connects to: scheme, host and port after the host mappings, as the
// transfer applies them. Empty for a URL the engine cannot read, which it then fails on its own.
std::string readHost(const std::string& url, const UrlSessionAdmission::HostMappings& mappings) {
  // Read as the engine reads a transfer's URL, so that nothing it accepts is refused here.
  const auto parts = UrlParts::of(url, true);
  if (!parts || parts->host.empty()) return {};
  const std::string scheme = lowerCase(parts->scheme);
  const std::string host = lowerCase(parts->host);
  for (const auto& [name, address] : mappings) {
    if (lowerCase(name) != host) continue;
    return scheme + "://" + lowerCase(address) +
           (UrlParts::addressNamesPort(address) ? "" : ":" + parts->port);
  }
  return scheme + "://" + host + ":" + parts->port;
}

}  // namespace

const std::string& UrlSessionAdmission::hostOf(const std::string& url) {
  // A burst goes to one host: its URLs are read once.
  auto mappings = UrlSessionSettings::hostMappings();
  const auto lead = leadOf(url);
  if (lead.empty() || lead != last_.lead || mappings != last_.mappings) {
    last_.host = readHost(url, mappings);
    last_.lead = lead;
    last_.mappings = std::move(mappings);
  }
  return last_.host;
}

void UrlSessionAdmission::add(std::unique_ptr<UrlSessionTransfer> transfer) {
  std::string host = hostOf(transfer->url());
  wait(Entry{std::move(transfer), std::move(host), made_++});
}

void UrlSessionAdmission::follow(Entry entry) {
  const std::string left = std::move(entry.host);
  // Its connection goes to the transfer next in order, which may be this very one.
  if (const auto found = hosts_.find(left); found != hosts_.end()) --found->second.admitted;
  entry.host = hostOf(entry.transfer->url());
  wait(std::move(entry));
  if (const auto found = hosts_.find(left); found != hosts_.end()) admitFrom(found);
}

void UrlSessionAdmission::release(const std::string& host) {
  const auto found = hosts_.find(host);
  if (found == hosts_.end()) return;
  --found->second.admitted;
  admitFrom(found);
}

std::optional<UrlSessionAdmission::Entry> UrlSessionAdmission::next() {
  if (admitted_.empty()) return std::nullopt;
  Entry entry = std::move(admitted_.front());
  admitted_.pop_front();
  return entry;
}

std::optional<std::chrono::steady_clock::time_point> UrlSessionAdmission::expire(
    std::chrono::steady_clock::time_point now) {
  std::optional<std::chrono::steady_clock::time_point> soonest;
  if (waiting_ == 0) return soonest;
  for (auto host = hosts_.begin(); host != hosts_.end();) {
    auto& waiting = host->second.waiting;
    for (auto entry = waiting.begin(); entry != waiting.end();) {
      const auto timeout = entry->transfer->timeout();
      if (timeout.count() <= 0) {
        ++entry;
        continue;
      }
      const auto deadline = entry->transfer->started() + timeout;
      if (deadline > now) {
        soonest = soonest ? std::min(*soonest, deadline) : deadline;
        ++entry;
        continue;
      }
      // The engine's own words for a transfer that timed out before any answer byte.
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - entry->transfer->started());
      entry->transfer->fail("Operation timed out after " + std::to_string(spent.count()) +
                                " milliseconds with 0 bytes received",
                            UrlSessionError::Code::timedOut);
      entry = waiting.erase(entry);
      --waiting_;
    }
    if (host->second.admitted == 0 && waiting.empty() && hosts_.size() > kIdleHostsKept) {
      host = hosts_.erase(host);
    } else {
      ++host;
    }
  }
  return soonest;
}

void UrlSessionAdmission::wait(Entry entry) {
  auto host = hosts_.try_emplace(entry.host).first;
  auto& waiting = host->second.waiting;
  // Only a followed redirect can be older than a transfer already waiting.
  const auto place =
      std::upper_bound(waiting.begin(), waiting.end(), entry.order,
                       [](std::uint64_t order, const Entry& other) { return order < other.order; });
  waiting.insert(place, std::move(entry));
  ++waiting_;
  admitFrom(host);
}

void UrlSessionAdmission::admitFrom(std::map<std::string, Host>::iterator host) {
  auto& [admitted, waiting] = host->second;
  while (admitted < kConnectionsPerHost && !waiting.empty()) {
    admitted_.push_back(std::move(waiting.front()));
    waiting.pop_front();
    --waiting_;
    ++admitted;
  }
  // A few idle hosts are kept, so that their next transfers need no new entry.
  if (admitted == 0 && waiting.empty() && hosts_.size() > kIdleHostsKept) hosts_.erase(host);
}

}  // namespace kestrune::platform
