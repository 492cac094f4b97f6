#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/utils/exception/Exception.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/exception/RuntimeException.h"

namespace kestrune {
namespace {

// what() of one failure read from two threads at once: the same text in both, and no data race
// (ThreadSanitizer checks the latter).
TEST(ExceptionTest, WhatIsTheSameTextFromTwoThreadsAtOnce) {
  const std::pair<std::shared_ptr<const Exception>, std::string> cases[] = {
      {std::make_shared<Exception>(), "kestrune::Exception"},
      {std::make_shared<IllegalStateException>(), "kestrune::IllegalStateException"},
      {std::make_shared<IllegalStateException>(
           std::nullopt, std::make_exception_ptr(RuntimeException("the cause"))),
       "kestrune::IllegalStateException"},
      {std::make_shared<RuntimeException>("a message"), "a message"},
  };
  for (const auto& [failure, expected] : cases) {
    std::latch start(2);
    std::vector<std::string> seen(2);
    std::vector<std::thread> readers;
    for (auto& text : seen) {
      readers.emplace_back([&, failure = failure.get()] {
        start.arrive_and_wait();
        text = failure->what();
      });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(seen, std::vector<std::string>(2, expected));
  }
}

}  // namespace
}  // namespace kestrune
