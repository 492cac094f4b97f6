#pragma once

namespace kestrune::platform {

// The kit's fork handlers, and its fork rules, written here once.
//
// Nothing is held across a fork: a host's own fork handlers may run after the kit's and wait for
// a host thread that is about to enter the kit, or that waits for an answer only the kit can give.
// So the host's handlers may run before or after the kit's, and the fork still returns.
//
// The gate (ForkGate). Every ForkSafeMutex section, each turn of the engine thread and a trust
// parse in OpenSSL's default context are kit sections. The gate closes first in prepare: the fork
// waits, until one deadline a second away (kSectionBound), for the threads inside sections to
// leave (the engine thread to sleep). Meanwhile a thread entering its outermost section (the
// engine thread woken) waits for the fork to end, at most a second (kEntryBound) and once for
// each fork, then goes in all the same; a thread already inside takes further kit locks freely,
// and so does the forking thread (from a host's handler).
//
// Locks in the child (ForkSafeMutex). At a quiet or nearly quiet moment the child finds every kit
// lock free. Past the gate's bounds, a lock that a thread left behind still held is made anew on
// its first use in the child and its `renewed` runs. What it guards is then: the server
// configuration, the notifications name and version, the service locator's registrations and the
// initializer's components and callbacks, whole as before or after the section, each change being
// one pointer store; the failure texts and the cookie list, read again; the keychain, unavailable
// (notAvailable), as SQLite's own state may be held; the engine's start, unchanged, but a child
// that cut short the set-up of libcurl and OpenSSL, or a turn of the engine thread, has no HTTP.
// A lock that the forking thread held stays held by it in the child.
//
// What a child gets: a loop with both queues empty and no stop request or serving thread of the
// parent's (unless the forking thread is serving: its call goes on), its descriptor's number kept
// on a wake-up counter of its own; a pool, an engine and a keychain connection of its own on first
// use. Work queued or in flight at the fork, requests included, is the parent's: the child neither
// runs, sends nor answers it, and never touches the parent's sockets. Host code that forks on the
// engine thread or a pool worker goes on in the child until it returns into the kit; that thread
// then ends, and the child with status 0 if it has no other thread.
//
// A quiet moment: no other thread inside a call into the kit or running one of the loop's tasks
// (one waiting in run() is fine), and no initialize that has not called back yet. A child forked
// then uses the kit as its parent could: its requests are sent and answered. At another moment
// another kit lock may stay held in the child (the facade's, the service locator's scopes while
// components are made, the storage's), so that calls needing it block, and an initialize in
// progress never finishes there. POSIX itself promises a child of a multi-threaded process only
// async-signal-safe calls until it execs.
//
// Registration. Each part with something to do around a fork adds its steps here on first use,
// into a slot of its own; a part never used has none. The first part to add its steps registers
// the kit with the system, once, so all the kit's steps run at that one place among the host's own
// fork handlers. The order is the slots', whatever the order of first use:
// - prepare: slot order, so the gate closes first and any later prepare step runs with no new
//   kit section starting;
// - parent: the reverse, so the gate opens last;
// - child: slot order, so the gate is renewed first (its generation counts the fork before any
//   other step runs, and a later step could take a kit lock), then the layers from the bottom up.
// The child steps after the gate's each renew only their own part's state and take no lock, so
// their order among themselves is not relied on today.
//
// The child path allocates nothing and takes no lock: the steps sit in a fixed array, each slot
// set once. Parent steps run for the slots whose prepare step ran (a slot added during a fork gets
// no unmatched parent step); child steps run for every slot set by the fork.
class ForkHandlers {
 public:
  enum class Slot {
    gate,      // ForkGate: closes for the fork, opens after it, renewed in the child
    locks,     // ForkSafeMutex: the lock that serialises catching up is renewed in the child
    pool,      // GlobalQueue: the child's pool is its own
    runLoop,   // MainRunLoop: the child's queues are empty, its wake-up counter its own
    keychain,  // KeychainDatabase: the child opens a connection of its own
    engine,    // UrlSessionEngine: the child starts an engine of its own
  };

  struct Steps {
    void (*prepare)() = nullptr;
    void (*parent)() = nullptr;
    void (*child)() = nullptr;
  };

  // Once for each slot, on the part's first use, before its state can matter in a child; a later
  // call for a slot already set is ignored.
  static void add(Slot slot, Steps steps);
};

}  // namespace kestrune::platform
