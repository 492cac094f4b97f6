/*
 * Tests HostMainClassUtils, which sends the kit's tryOrReThrow and tryOrThrow calls through a
 * host-supplied KRSDKCoreSDKMainClassUtils object. ScriptedHost runs the given function, counts
 * runs and then leaves whatever error and result it is told to. That lets tests check how the
 * adapter turns a host's answer into a return value, a HostErrorException or a message-less
 * Exception. ForwardingHost instead runs each call under the kit's own SDKMainClassUtils and
 * ErrorBoundary. With it, an exception thrown inside the function comes out of the adapter as the
 * same type with the same text, after crossing the host's error out-parameter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "core/utils/ErrorBoundary.h"
#include "core/utils/HostErrorException.h"
#include "kestrune/exported/HostMainClassUtils.h"

namespace kestrune::exported {
namespace {

// A host class adopting the exported interface: runs the kit's function, then answers as told.
class ScriptedHost final : public KRSDKCoreSDKMainClassUtils {
 public:
  // What the void form reports; false with no leaveError set is the failure-without-an-error case.
  bool result = true;
  // When set, copied into the error out-parameter after the function has run, whatever result
  // says.
  std::optional<KRSDKError> leaveError;
  // Counts calls of any of the three overrides, so a test can check that each adapter call went
  // through the host once.
  int runs = 0;
  // Keeps the callback tryOrThrow was given, so a test can call it later and see it reach the
  // caller's own callback.
  std::optional<ErrorCallback> seenCallback;

  // The value form returns whatever the function returned, even when it also leaves an error.
  std::any tryOrReThrowAndReturnErrorFunction(KRSDKError* error, ValueFunction function) override {
    ++runs;
    std::any value = function();
    // The error is written only after the function ran, so the function's own effects still happen
    // on a failing call.
    if (leaveError) *error = *leaveError;
    return value;
  }
  bool tryOrReThrowAndReturnErrorFunction_(KRSDKError* error, VoidFunction function) override {
    ++runs;
    function();
    if (leaveError) *error = *leaveError;
    return result;
  }
  void tryOrThrowFunction(VoidFunction function, ErrorCallback errorCallback) override {
    ++runs;
    function();
    seenCallback = errorCallback;
  }
};

// A host that runs the calls under the kit's own wrappers and error out-parameter rule, as a host
// wrapping the kit's object would.
class ForwardingHost final : public KRSDKCoreSDKMainClassUtils {
 public:
  std::any tryOrReThrowAndReturnErrorFunction(KRSDKError* error, ValueFunction function) override {
    std::any value;
    // runOrFillError turns whatever kit_.tryOrReThrow throws into the error out-parameter; value
    // then stays an empty std::any.
    ErrorBoundary::runOrFillError(error, [&] { value = kit_.tryOrReThrow(function); });
    return value;
  }
  bool tryOrReThrowAndReturnErrorFunction_(KRSDKError* error, VoidFunction function) override {
    // The bool from runOrFillError is the host's success flag; the second test shows it is false
    // when the wrapped call throws.
    return ErrorBoundary::runOrFillError(error, [&] { kit_.tryOrReThrow(function); });
  }
  void tryOrThrowFunction(VoidFunction function, ErrorCallback errorCallback) override {
    kit_.tryOrThrow(function, errorCallback);
  }

 private:
  SDKMainClassUtils kit_;
};

// Builds a new but equal error on each call, since the tests compare by equality: domain
// "host.domain", code 5 and "boom" as the localized description.
KRSDKError foreignError() {
  return KRSDKError(
      "host.domain", 5,
      KRSDKError::UserInfo{{KRSDKError::localizedDescriptionKey, std::string("boom")}});
}

// Three adapter calls make three host runs: the void form, an int wrapped as std::any and
// unwrapped back to 5, and an empty std::any that comes back without a value.
TEST(HostMainClassUtilsTest, SuccessRunsTheFunctionThroughTheHost) {
  auto host = std::make_shared<ScriptedHost>();
  HostMainClassUtils utils(host);
  int ran = 0;
  utils.tryOrReThrow(SDKMainClassUtils::VoidFunction([&] { ++ran; }));
  EXPECT_EQ(utils.tryOrReThrow([] { return 5; }), 5);
  EXPECT_FALSE(
      utils.tryOrReThrow(SDKMainClassUtils::ValueFunction([] { return std::any(); })).has_value());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(host->runs, 3);
}

TEST(HostMainClassUtilsTest, AHostsErrorComesBackAsTheSameErrorObject) {
  auto host = std::make_shared<ScriptedHost>();
  host->result = false;
  host->leaveError = foreignError();
  HostMainClassUtils utils(host);
  try {
    utils.tryOrReThrow(SDKMainClassUtils::VoidFunction([] {}));
    FAIL() << "no failure";
  } catch (const HostErrorException& failure) {
    // The localized description in userInfo becomes the exception's what().
    EXPECT_STREQ(failure.what(), "boom");
    EXPECT_EQ(failure.error(), foreignError());
  }
  // At an error out-parameter the kit hands back that very error object.
  KRSDKError error("untouched", 1);
  // runOrFillError returns false and writes the HostErrorException's error into the out-parameter,
  // so the host's own error object comes back, not the "untouched" one.
  EXPECT_FALSE(ErrorBoundary::runOrFillError(
      &error, [&] { utils.tryOrReThrow(SDKMainClassUtils::VoidFunction([] {})); }));
  EXPECT_EQ(error, foreignError());

  // The value form throws for a left error whatever the result.
  host->result = true;
  // The value form ignores result: a left error alone makes it throw.
  EXPECT_THROW(utils.tryOrReThrow([] { return 1; }), HostErrorException);
}

TEST(HostMainClassUtilsTest, FailureWithoutAnErrorHasNoMessage) {
  auto host = std::make_shared<ScriptedHost>();
  host->result = false;
  HostMainClassUtils utils(host);
  try {
    utils.tryOrReThrow(SDKMainClassUtils::VoidFunction([] {}));
    FAIL() << "no failure";
  } catch (const HostErrorException&) {
    // This handler comes before the general Exception one, so a HostErrorException here fails the
    // test instead of being accepted below.
    FAIL() << "no error object was left";
  } catch (const Exception& failure) {
    EXPECT_FALSE(failure.message().has_value());
  }
}

TEST(HostMainClassUtilsTest, TheKitsOwnFailureIsThrownAgainUnchanged) {
  // ForwardingHost carries the thrown Marked across runOrFillError and back, and the catch by
  // Marked shows its type and text survive.
  HostMainClassUtils utils(std::make_shared<ForwardingHost>());
  struct Marked : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  try {
    utils.tryOrReThrow(
        SDKMainClassUtils::VoidFunction([] { throw Marked("Info call is not enabled."); }));
    FAIL() << "no failure";
  } catch (const Marked& failure) {
    EXPECT_STREQ(failure.what(), "Info call is not enabled.");
  }
  // The value form rethrows the kit's own failure in the same way.
  EXPECT_THROW(utils.tryOrReThrow([]() -> int { throw Marked("value form"); }), Marked);
}

TEST(HostMainClassUtilsTest, TryOrThrowHandsBothFunctionsToTheHost) {
  auto host = std::make_shared<ScriptedHost>();
  HostMainClassUtils utils(host);
  int ran = 0;
  int reported = 0;
  // The adapter hands both functions to the host; ScriptedHost runs the first but only stores the
  // callback.
  utils.tryOrThrow([&] { ++ran; }, [&](const KRSDKError&) { ++reported; });
  EXPECT_EQ(ran, 1);
  ASSERT_TRUE(host->seenCallback.has_value());
  (*host->seenCallback)(KRSDKError("d", -1991));
  EXPECT_EQ(reported, 1);
  // A null host is refused at construction.
  EXPECT_THROW(HostMainClassUtils(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace kestrune::exported
