#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/UrlSessionTransfer.h"

namespace kestrune::platform {

// Lets the engine's transfers reach their hosts' connections in the order they were made: at most
// kConnectionsPerHost at once for each host, the rest waiting here first in first out. libcurl's
// own waiting list is not used: a transfer woken from it goes back to its end whenever another
// takes the connection it was woken for, and none times out while it waits there, so under a
// steady burst one could wait far past its time-out. Engine thread only.
class UrlSessionAdmission {
 public:
  static constexpr std::size_t kConnectionsPerHost = 6;
  using HostMappings = std::vector<std::pair<std::string, std::string>>;

  struct Entry {
    std::unique_ptr<UrlSessionTransfer> transfer;
    std::string host;         // whose connection it holds or waits for
    std::uint64_t order = 0;  // of its making, among all transfers
  };

  // A transfer just submitted: it waits behind every one made before it.
  void add(std::unique_ptr<UrlSessionTransfer> transfer);
  // A transfer whose exchange ended and that continues with a redirect, maybe to another host:
  // it gives its connection back and waits again in the place of its making.
  void follow(Entry entry);
  // Gives back the connection of a transfer that ended, or that never started.
  void release(const std::string& host);
  // The next transfer that may start now.
  std::optional<Entry> next();
  // Fails the waiting transfers whose whole-request time is up, as the engine fails a running one;
  // returns when the next one's time is up.
  std::optional<std::chrono::steady_clock::time_point> expire(
      std::chrono::steady_clock::time_point now);

 private:
  struct Host {
    std::size_t admitted = 0;
    std::deque<Entry> waiting;  // by order
  };
  static constexpr std::size_t kIdleHostsKept = 8;
  const std::string& hostOf(const std::string& url);
  void wait(Entry entry);
  void admitFrom(std::map<std::string, Host>::iterator host);

  std::map<std::string, Host> hosts_;
  std::deque<Entry> admitted_;  // not started yet
  std::size_t waiting_ = 0;
  std::uint64_t made_ = 0;
  struct {
    std::string lead;
    HostMappings mappings;
    std::string host;
  } last_;  // the host of the URL read last
};

}  // namespace kestrune::platform
