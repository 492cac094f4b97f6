#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "support/TestServer.h"

namespace kestrune::test {

// Answers a request whose path starts with "/held" only once the test lets it go (every one of
// them at the latest when this is dropped), and any other at once, by the given handler or with
// its path as the body.
class HeldAnswers {
 public:
  explicit HeldAnswers(TestServer& server, TestServer::Handler others = nullptr);
  ~HeldAnswers();
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;

  void release(const std::string& target);
  void releaseAll();

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> released;
    bool all = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace kestrune::test
