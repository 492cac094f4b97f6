#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/urlSession/UrlSessionTransfer.h"

namespace kestrune::platform {

// Lets the engine's transfers reach their hosts in the order they were made, so that libcurl
// never has to put one on its own waiting list: a transfer woken from there goes back to its end
// whenever another takes the connection it was woken for, and none times out while it waits.
//
// Connections are counted, not requests: at most kConnectionsPerHost in use for each host and
// kConnectionsInAll in all. A transfer starts on a connection that it may have to open ("a
// lane"), or as one more stream on a multiplexed connection in use that has room, and then may
// not open one (declined()); the engine tells which connection it got before its request is sent
// (connected()). Idle kept connections are not counted: libcurl closes one when a new one needs
// its place.
//
// A connection that multiplexes (HTTP/2) takes as many streams as its server allows, and at most
// kStreamsPerConnection. Until its server's settings are read, it carries the one stream that
// opened it, and the burst behind waits for it rather than open more (as libcurl's PIPEWAIT);
// then it is filled, and another opens only when it is full or closing. libcurl keeps to the
// server's limit and declines a stream beyond it, and that tells the connection's capacity.
//
// Waiting transfers leave first in first out, for their host and, when the total is what holds
// them, among all hosts; one whose whole-request time is up fails instead. Engine thread only.
class UrlSessionAdmission {
 public:
  static constexpr std::size_t kConnectionsPerHost = 6;
  static constexpr std::size_t kConnectionsInAll = 64;
  static constexpr std::size_t kStreamsPerConnection = 100;
  using ConnectionState = UrlSessionTransfer::ConnectionState;

  struct Entry {
    std::unique_ptr<UrlSessionTransfer> transfer;
    // Scheme, host name, port and connect-to entry, as libcurl tells hosts apart; empty when
    // unreadable.
    std::string host{};
    std::uint64_t order = 0;  // of its making, among all transfers
    std::optional<std::chrono::steady_clock::time_point> deadline{};
    std::string connection{};  // the connection it holds or was given room on; empty on a lane
    bool sent = false;         // its exchange's request is on `connection`
    bool waited = false;       // it did not start as soon as it was routed
  };

  // A transfer just submitted: it fails at once when its request cannot be sent, and otherwise
  // waits behind every one made before it.
  void add(std::unique_ptr<UrlSessionTransfer> transfer);
  // A transfer whose exchange ended and that continues, with a redirect (maybe to another host)
  // or sending again what the server never acted on: it gives its connection back and waits
  // again in the place of its making.
  void follow(Entry entry);
  // Gives back what a transfer that ended, or that never started, held.
  void release(const Entry& entry);
  // A transfer given room on a multiplexed connection that libcurl found full, or closing, and
  // that was not let open a connection of its own: it waits again in its place.
  void declined(Entry entry);
  // The transfer's exchange is about to be sent on this connection.
  void connected(Entry& entry, const std::string& connection, bool multiplexes,
                 const std::shared_ptr<ConnectionState>& state);
  // After libcurl's turn: gives the transfers held for a connection whose server's stream limit
  // is read now (or that is closing) their room.
  void learnLimits();
  // The next transfer that may start now; one whose time is up by `now` fails instead.
  std::optional<Entry> next(std::chrono::steady_clock::time_point now);
  // Fails the waiting transfers whose whole-request time is up by `now`, as the engine fails a
  // running one.
  void expire(std::chrono::steady_clock::time_point now);
  // When the next waiting transfer's time is up.
  std::optional<std::chrono::steady_clock::time_point> nextDeadline() const;

 private:
  struct Connection {
    std::string id;
    std::string host;
    std::string key;
    std::size_t transfers = 0;               // on it now, or given room on it and not yet sent
    std::size_t sent = 0;                    // on it now
    std::shared_ptr<ConnectionState> state;  // of a multiplexed one
  };
  enum class Multiplexing { unknown, yes, no };
  struct Host {
    std::map<std::uint64_t, Entry> waiting;  // by order
    std::size_t opening = 0;                 // transfers started on a lane
    std::size_t connections = 0;             // in use
    std::vector<std::string> multiplexed;    // its connections in use that multiplex
    std::optional<std::uint64_t> candidate;  // the order its first waiting one has in candidates_
    bool secure = false;                     // HTTPS, where libcurl may speak HTTP/2
    Multiplexing multiplexing = Multiplexing::unknown;  // as its last connection made did
  };
  using Hosts = std::map<std::string, Host>;
  static constexpr std::size_t kIdleHostsKept = 8;

  const std::string& hostOf(const std::string& url,
                            const UrlSessionTransfer::HostMappings& mappings);
  void enqueue(Entry entry);
  // Starts the transfer: on room of a multiplexed connection, or on a lane.
  void admit(Host& host, Entry entry);
  void admitFirst(Hosts::iterator host);
  // Starts what the host's connections take now, and makes its first waiting one a candidate for
  // a new connection when it has room for one.
  void reconsider(Hosts::iterator host);
  // Gives new connections within the total to the candidates, oldest first.
  void admitCandidates();
  // A multiplexed connection of the host in use with room for the transfer.
  const std::string* roomFor(const Host& host, const Entry& entry);
  // Whether a transfer of the host may open a connection now.
  bool mayOpen(const Host& host);
  static bool hasRoom(const Connection& connection);
  // Multiplexed, its server's stream limit unread yet, and not closing.
  static bool learning(const Connection& connection);
  Connection* findConnection(const std::string& id);
  void giveBack(const std::string& host, const std::string& connection, bool sent);
  void leaveConnection(const std::string& id, bool sent);
  void forgetIfIdle(Hosts::iterator host);
  void fail(Entry& entry, std::chrono::steady_clock::time_point now);

  Hosts hosts_;
  // In use: a few dozen at most, kept in place, so that a request's connection costs no allocation.
  std::vector<Connection> connections_;
  std::size_t inUse_ = 0;              // connections in use and lanes, in all
  std::vector<std::string> learning_;  // connections that may be learning their limit
  std::set<std::pair<std::uint64_t, Host*>> candidates_;
  std::set<std::tuple<std::chrono::steady_clock::time_point, std::uint64_t, Host*>> deadlines_;
  std::deque<Entry> admitted_;  // not started yet
  std::uint64_t made_ = 0;
  struct {
    std::string origin;
    UrlSessionTransfer::HostMappings mappings;
    std::string host;
  } last_;  // the host of the URL read last
};

}  // namespace kestrune::platform
