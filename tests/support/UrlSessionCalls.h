#pragma once

// Sending through the URL session from a test, and reading what came back.

#include <gtest/gtest.h>
#include <kestrune/platform/UrlSessionSettings.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/urlSession/UrlSession.h"

namespace kestrune::test {

inline std::future<platform::UrlSession::Result> sent(const platform::UrlSession& session,
                                                      platform::UrlRequest request) {
  auto promise = std::make_shared<std::promise<platform::UrlSession::Result>>();
  auto future = promise->get_future();
  session.send(std::move(request), [promise](platform::UrlSession::Result result) {
    promise->set_value(std::move(result));
  });
  return future;
}

inline platform::UrlSession::Result exchange(const platform::UrlSession& session,
                                             platform::UrlRequest request) {
  auto future = sent(session, std::move(request));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

inline platform::UrlResponse answerOf(const platform::UrlSession::Result& result) {
  if (const auto* error = std::get_if<platform::UrlSessionError>(&result)) {
    ADD_FAILURE() << "unexpected failure: " << error->message;
    return {};
  }
  return std::get<platform::UrlResponse>(result);
}

inline platform::UrlSessionError errorOf(const platform::UrlSession::Result& result) {
  if (!std::holds_alternative<platform::UrlSessionError>(result)) {
    ADD_FAILURE() << "unexpected answer";
    return {};
  }
  return std::get<platform::UrlSessionError>(result);
}

// Keeps the engine thread inside the completion of a request to `url` from its making until
// resume(), so that what happens meanwhile reaches the engine together, at its next turn.
class EngineHeld {
 public:
  EngineHeld(const platform::UrlSession& session, const std::string& url) {
    session.send({.url = url}, [reached = reached_, resumed = resume_.get_future().share()](
                                   platform::UrlSession::Result) {
      reached->set_value();
      resumed.wait();
    });
    reached_->get_future().wait();
  }
  ~EngineHeld() { resume(); }
  EngineHeld(const EngineHeld&) = delete;
  EngineHeld& operator=(const EngineHeld&) = delete;
  void resume() {
    if (!resumed_) resume_.set_value();
    resumed_ = true;
  }

 private:
  std::shared_ptr<std::promise<void>> reached_ = std::make_shared<std::promise<void>>();
  std::promise<void> resume_;
  bool resumed_ = false;
};

// Puts the session's settings back to their defaults at the end of a test.
class SettingsGuard {
 public:
  SettingsGuard() = default;
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;
  ~SettingsGuard() {
    platform::UrlSessionSettings::clearHostMappings();
    platform::UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);
    platform::UrlSessionSettings::setMaximumAnswerSize(
        platform::UrlSessionSettings::kDefaultMaximumAnswerSize);
  }
};

}  // namespace kestrune::test
