#pragma once

namespace kestrune::platform {

// The kit's fork handlers, registered with the system once for the whole kit. Each part of the
// kit that has something to do around a fork adds its steps here on first use, into a slot of its
// own; a part never used has none. The first part to add its steps registers the kit with the
// system, so the kit's steps all run at that one place among the host's own fork handlers.
//
// The order is the slots' order, whatever the order of first use:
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
