/*
 * Counts opens of one path through a non-blocking inotify descriptor: count() drains the queued
 * events into a running total, so each call returns every open seen since construction.
 */
#include "support/FileOpens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrune::test {

FileOpens::FileOpens(const std::string& path) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (watch_ < 0 || ::inotify_add_watch(watch_, path.c_str(), IN_OPEN) < 0) {
    if (watch_ >= 0) ::close(watch_);
    throw std::runtime_error("cannot watch " + path);
  }
}

FileOpens::~FileOpens() { ::close(watch_); }

int FileOpens::count() {
  alignas(inotify_event) char events[4096];
  ssize_t size = 0;
  // The descriptor is non-blocking, so read fails once the queue is empty and the loop ends; each
  // record is a fixed header followed by len bytes of name.
  while ((size = ::read(watch_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_OPEN) ++opens_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return opens_;
}

}  // namespace kestrune::test
