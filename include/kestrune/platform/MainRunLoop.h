#pragma once

#include <kestrune/Export.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace kestrune::platform {

// The kit's main thread: whichever host thread runs this loop. It serves two FIFO queues, the main
// queue (results for the host) and the run loop's block queue (request work). Posting never runs a
// task inline, so a task posted from the loop's own thread runs on a later turn. An exception a
// task throws leaves the call serving the loop (run(), runUntil() or drain()); the tasks not run
// yet stay queued for the next call.
//
// A forked child's loop starts with both queues empty (what was queued at the fork, the kit's work
// included, is the parent's) and with no stop request or serving thread of the parent's, unless
// the forking thread is the one serving: its call goes on in the child. fileDescriptor() keeps its
// number but signals the child's tasks only. The kit holds nothing across a fork, so the host's
// own fork handlers may run before or after the kit's. The rest of what a child may rely on, and
// after a fork at which moment, is in the README; for the kit's maintainers, in
// src/platform/threads/ForkHandlers.h.
class KESTRUNE_EXPORT MainRunLoop {
 public:
  using Task = std::function<void()>;

  // The one loop of the process; made on first use and never destroyed.
  static MainRunLoop& main();

  MainRunLoop(const MainRunLoop&) = delete;
  MainRunLoop& operator=(const MainRunLoop&) = delete;

  // Both may be called from any thread.
  void postToMainQueue(Task task);
  void performBlock(Task task);

  // Serves both queues on the calling thread until stop() is called, or until a task throws: the
  // exception then leaves run().
  void run();
  // Serves both queues until the predicate holds (checked after every task) or the time-out passes;
  // returns the predicate's last value.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Makes run() return after its current task; callable from any thread.
  void stop();

  // For hosts with their own event loop: the descriptor becomes readable while tasks are waiting;
  // drain() then runs the tasks queued so far on the calling thread and returns how many ran.
  int fileDescriptor() const noexcept;
  std::size_t drain();

  // True on the thread that is serving the loop right now.
  bool isLoopThread() const noexcept;

 private:
  MainRunLoop();
  ~MainRunLoop();
  struct State;
  State* state_;
};

}  // namespace kestrune::platform
