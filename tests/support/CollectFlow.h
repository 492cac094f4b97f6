#pragma once

// Runs a stream through the request executer, as the kit does, and waits on the main run loop
// until its outcome arrives, however long that takes.

#include <kestrune/platform/MainRunLoop.h>

#include <chrono>
#include <vector>

#include "core/data/remote/rest/RequestExecuter.h"

namespace kestrune::test {

template <class T>
struct Collected {
  std::vector<T> items;
  RestClientExceptionPtr failure;
};

template <class T>
Collected<T> collectFlow(const Flow<T>& stream) {
  Collected<T> result;
  bool done = false;
  RequestExecuter::instance().execute(
      stream,
      [&](T item) {
        result.items.push_back(std::move(item));
        done = true;
      },
      [&](RestClientExceptionPtr failure) {
        result.failure = std::move(failure);
        done = true;
      });
  auto& loop = platform::MainRunLoop::main();
  // No bound of its own: the outcome must come, since every request ends by its own time-out, and
  // the test run's time limit catches a hang. A bound here would only measure the machine's speed.
  while (!loop.runUntil([&] { return done; }, std::chrono::minutes(1))) {
  }
  // The stream's last steps run after its outcome: they finish here, not in a later test.
  while (loop.drain() > 0) {
  }
  return result;
}

}  // namespace kestrune::test
