#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace kestrune {

// What a host callback throws belongs to the host, never to the kit's own failure handling: the
// callback returns to the kit as if it had returned, and the failure is thrown again where control
// goes back to the host, at the end of the innermost host frame around the call (a member of the
// exported classes, or a kit task on the thread serving the main run loop). A callback that throws
// where no host frame is open, or while an earlier failure still waits for its frame, ends the
// process after a diagnostic line.
class HostCallback {
 public:
  // Wraps a host callback as above; an empty callback stays empty.
  template <class... Args>
  static std::function<void(Args...)> guard(std::function<void(Args...)> callback) {
    if (!callback) return callback;
    return [callback = std::move(callback)](Args... args) {
      run([&] { callback(std::forward<Args>(args)...); });
    };
  }

  // Runs body as a host frame: a failure that a guarded callback threw inside it (and not inside
  // a frame nested in it) is thrown again once body has returned.
  static void hostFrame(const std::function<void()>& body);

  // The diagnostic lines: no host frame open, and a failure already waiting for the frame.
  static const char* const unreceivedLine;
  static const char* const secondFailureLine;

 private:
  static void run(const std::function<void()>& callback);
};

}  // namespace kestrune
