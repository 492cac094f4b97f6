#pragma once

namespace kestrune::platform {

// Closed while a fork is in progress: the fork waits, bounded, for the threads inside kit sections
// to leave, and a thread entering one waits, bounded, for the fork to end. The bounds and the rest
// of the kit's fork rules: ForkHandlers.h.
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
