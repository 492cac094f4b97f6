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
// A forked child starts with both queues empty (what was queued at the fork, the kit's work
// included, belongs to the parent), with no stop request or serving thread of the parent's (unless
// the forking thread is the one serving: its call goes on in the child), and with fileDescriptor()
// unchanged in number but signalling the child's tasks only. Whatever the parent's threads were
// doing at the fork, the child's loop, background pool, HTTP engine and keychain are its own.
//
// The kit's fork handlers hold nothing across the fork that a host thread may wait for, so a
// host's own handlers may run before or after them (in whatever order registration and link order
// give) and the fork still returns. The kit's short sections (ForkSafeMutex) and each turn of the
// engine thread pass a gate (ForkGate): the fork waits up to a second for threads inside them to
// leave (the engine thread to sleep), and a thread entering one meanwhile (the engine thread
// woken) waits up to a second for the fork to end. A lock that a thread left behind still held is
// made anew in the child. What it guards is then: for the server configuration, the notifications
// name and version, the service locator's registrations and the initializer's components and
// callbacks, as before or after the section, whole, since each change is one pointer store; for
// the failure texts and the cookie list, read again; for the keychain, unavailable
// (notAvailable), as SQLite's own state may be held; for the engine's start, nothing, but a child
// that cut short the set-up of libcurl and OpenSSL, or a turn of the engine thread, has no HTTP.
//
// The rest holds for a fork at a quiet moment: no other thread inside a call into the kit or
// running one of the loop's tasks (a thread waiting in run() is fine), and no initialize that has
// not called back yet. A child forked then uses the kit as its parent could: its requests are sent
// and answered. A fork at another moment may leave another of the kit's locks held in the child
// (the facade's, the service locator's scopes while components are made, the storage's), so that
// its calls into the kit block, and an initialize in progress never finishes in the child. POSIX
// itself promises a child of a multi-threaded process only async-signal-safe calls until it
// execs.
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
