#pragma once

namespace kestrune::platform {

// The kit's side of a fork, which holds nothing across it: a host's own fork handlers may run
// after the kit's, and a host thread that holds what they wait for may be about to enter the kit.
//
// While a fork is in progress the gate is closed: a thread entering its outermost kit section
// waits for the fork to end, but at most kEntryBound and once for each fork, and then goes in all
// the same; a thread already inside takes further kit locks freely. The fork waits, until one
// deadline kSectionBound away, for the threads already inside to leave. At a quiet or nearly
// quiet moment the child thus finds every kit lock free; past the bounds, the locks' own renewal
// in the child (ForkSafeMutex) takes over.
class ForkGate {
 public:
  // Around every kit section; only a thread's outermost one counts.
  static void enter();
  static void leave();

  // How many forks lie between the process that was started and this one.
  static unsigned generation() noexcept;

 private:
  // The gate's fork steps (ForkHandlers). close() is matched by open() in the parent (the child
  // starts with the gate open). The first close of a fork sets its deadline; each waits until no
  // other thread is inside a kit section or the deadline passes, and says whether none is.
  static bool close();
  static void open();
  static void afterForkInChild();

  struct State;
  static State& state();

  // Defined by the tests alone, to close and open the gate without a fork.
  friend struct ForkGateTestAccess;
};

}  // namespace kestrune::platform
