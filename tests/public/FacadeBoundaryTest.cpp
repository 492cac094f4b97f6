/*
 * These tests pin down how the KRSDKKestruneSDK facade behaves before initialisation. They cover
 * members with an error out-parameter, members with callbacks, the failure wrappers, and failures
 * that must end the process. Each scenario is a FacadeBoundaryChild test that runs only in a fresh
 * child process, because the facade's state is process-wide; the matching FacadeBoundaryTest
 * starts it and checks the child's exit status and captured standard output. Case tables pair a
 * member call with its expected error text, and a single loop drives every row.
 */
#include <gtest/gtest.h>
#include <kestrune/Kestrune.h>

#include <any>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "support/ChildScenario.h"
#include "support/HostFailure.h"

namespace {

using kestrune::test::HostFailure;
using kestrune::test::hostFailureOf;
using kestrune::test::runChild;

// Expected text for any member called before initialisation: the error form puts it in
// localizedDescription, the block form in domain.
const std::string kNotInitialized =
    "Function was accessed before SDK initialization. Please call the initialize function first!";

// A previously set error of the host, to show what a member leaves untouched.
KRSDKError hostError() { return KRSDKError("host.error", 7); }

// A valid non-null user, so that in the user rows only the initialisation check can fail.
std::shared_ptr<KRSDKKRUser> someUser() { return std::make_shared<KRSDKKRUser>("email", "a@b"); }

// One row of the error-form table, with a display name, a call that adapts the member to a bool,
// and the expected message.
struct ErrorFormCase {
  const char* name;
  std::function<bool(KRSDKKestruneSDK&, KRSDKError*)> call;  // true for a normal return
  // Expected localizedDescription of the stored error.
  std::string message;
};

// Every member with an error out-parameter fails before initialisation: false or empty, the
// error stored only when the pointer is not null.
TEST(FacadeBoundaryChild, ErrorFormsBeforeInitialize) {
  // In a normal run this skips the test; in the child it redirects standard output to the file the
  // parent reads.
  KESTRUNE_CHILD_ONLY();
  auto sdk = KRSDKKestruneSDK::shared();
  ASSERT_NE(sdk, nullptr);
  // Both accessors must return the same process-wide instance.
  EXPECT_EQ(sdk, KRSDKKestruneSDK::kestruneSDK());
  EXPECT_FALSE(sdk->isInitialize());

  // The lambdas below capture this by reference, so it must outlive the loop over the cases.
  const auto user = someUser();
  // Getters are folded into the bool form: an optional counts as a normal return when it has a
  // value, and getPermissions does when its pointer is not null.
  const ErrorFormCase cases[] = {
      {"clearCookies", [](auto& s, auto* e) { return s.clearCookiesAndReturnError(e); },
       kNotInitialized},
      {"clearData", [](auto& s, auto* e) { return s.clearDataAndReturnError(e); }, kNotInitialized},
      {"startService", [](auto& s, auto* e) { return s.startServiceAndReturnError(e); },
       kNotInitialized},
      {"startService user", [&](auto& s, auto* e) { return s.startServiceKrUser(user, e); },
       kNotInitialized},
      {"startService users", [&](auto& s, auto* e) { return s.startServiceKrUsers({user}, e); },
       kNotInitialized},
      {"startService name",
       [](auto& s, auto* e) { return s.startServiceNotificationsName("n", 1, e); },
       kNotInitialized},
      {"startService user name",
       [&](auto& s, auto* e) { return s.startServiceKrUser(user, "n", 1, e); }, kNotInitialized},
      {"setUser", [&](auto& s, auto* e) { return s.setUserKrUser(user, e); }, kNotInitialized},
      {"setUsers", [&](auto& s, auto* e) { return s.setUsersKrUsers({}, e); }, kNotInitialized},
      {"logEvent", [](auto& s, auto* e) { return s.logEventKey("k", "v", e); }, kNotInitialized},
      {"logEvents",
       [](auto& s, auto* e) {
         return s.logEventsEvents({{"k", "v"}}, e);
       },
       kNotInitialized},
      {"getUserIdByKey",
       [](auto& s, auto* e) { return s.getUserIdByKeyKey("email", e).has_value(); },
       kNotInitialized},
      {"getUsers", [](auto& s, auto* e) { return s.getUsersAndReturnError(e).has_value(); },
       kNotInitialized},
      {"getUMID", [](auto& s, auto* e) { return s.getUMIDAndReturnError(e).has_value(); },
       kNotInitialized},
      // The one getter without the facade's wrapper keeps the service locator's own text.
      {"getPermissions",
       [](auto& s, auto* e) { return s.getPermissionsAndReturnError(e) != nullptr; },
       "CDP could not be resolved!"},
      // Null objects are refused before the kit sees them.
      {"null user", [](auto& s, auto* e) { return s.setUserKrUser(nullptr, e); },
       "krUser must not be null"},
      {"null in users",
       [&](auto& s, auto* e) {
         // The facade is still uninitialised here, yet the expected text is the null message, so a
         // null entry is detected ahead of the initialisation check.
         return s.startServiceKrUsers({user, nullptr}, e);
       },
       "krUsers[] must not be null"},
      {"empty function",
       [](auto& s, auto* e) { return s.tryOrReThrowAndReturnErrorFunction_(e, {}); },
       "function must not be empty"},
  };
  // Each row is called twice: once with an error to inspect, and once with nullptr to show that a
  // missing out-parameter still gives false and does not crash.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting to the host error on every row keeps a previous row's stored error from satisfying
    // these checks.
    KRSDKError error = hostError();
    EXPECT_FALSE(c.call(*sdk, &error));
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.domain(), KRSDKError::exceptionDomain);
    EXPECT_EQ(error.localizedDescription(), c.message);
    // failure() carries the captured exception behind the stored description.
    EXPECT_NE(error.failure(), nullptr);
    EXPECT_FALSE(c.call(*sdk, nullptr));  // nowhere to store the error: still a plain failure
  }
  // A failed call must not leave the facade marked as initialised.
  EXPECT_FALSE(sdk->isInitialize());
}

// The parent runs the child test above in its own process and requires exactly one passing test
// there.
TEST(FacadeBoundaryTest, ErrorFormsBeforeInitialize) {
  kestrune::test::expectChildPasses("FacadeBoundaryChild.ErrorFormsBeforeInitialize");
}

// One row of the block-form table: a call wired to counting callbacks and the expected error
// domain.
struct BlockFormCase {
  const char* name;
  // Calls the member with callbacks that count; the error callback is the last argument.
  std::function<void(KRSDKKestruneSDK&, const std::function<void()>& outcome,
                     const KRSDKKestruneSDK::ErrorCallback&)>
      call;
  // Block-form errors carry their message in the domain rather than in a description.
  std::string domain;
};

// Every member with callbacks reports the failure to errorCallback once, before it returns, and
// never calls the success or data callback.
TEST(FacadeBoundaryChild, BlockFormsBeforeInitialize) {
  KESTRUNE_CHILD_ONLY();
  auto sdk = KRSDKKestruneSDK::shared();
  const auto user = someUser();
  // Non-null permissions, so the updatePermissions row fails only on initialisation.
  const auto permissions = std::make_shared<KRSDKPermissions>();
  using Outcome = const std::function<void()>&;
  using Failure = const KRSDKKestruneSDK::ErrorCallback&;
  // Adapts the outcome counter into a data callback that ignores its string argument.
  auto data = [](Outcome o) { return [o](const std::string&) { o(); }; };
  // The last two rows pass an empty success or data callback; this is reported through
  // errorCallback like any other failure.
  const BlockFormCase cases[] = {
      {"startService",
       [&](auto& s, Outcome o, Failure f) { s.startServiceDataCallback(data(o), f); },
       kNotInitialized},
      {"startService user",
       [&](auto& s, Outcome o, Failure f) { s.startServiceKrUser(user, data(o), f); },
       kNotInitialized},
      {"startService users",
       [&](auto& s, Outcome o, Failure f) { s.startServiceKrUsers({}, data(o), f); },
       kNotInitialized},
      {"startService name",
       [&](auto& s, Outcome o, Failure f) { s.startServiceNotificationsName("n", 2, data(o), f); },
       kNotInitialized},
      {"startService user name",
       [&](auto& s, Outcome o, Failure f) { s.startServiceKrUser(user, "n", 2, data(o), f); },
       kNotInitialized},
      {"startService users name",
       [&](auto& s, Outcome o, Failure f) { s.startServiceKrUsers({user}, "n", 2, data(o), f); },
       kNotInitialized},
      {"setUser", [&](auto& s, Outcome o, Failure f) { s.setUserKrUser(user, data(o), f); },
       kNotInitialized},
      {"setUsers", [&](auto& s, Outcome o, Failure f) { s.setUsersKrUsers({user}, data(o), f); },
       kNotInitialized},
      {"logEvent", [&](auto& s, Outcome o, Failure f) { s.logEventKey("k", "v", o, f); },
       kNotInitialized},
      {"logEvents",
       [&](auto& s, Outcome o, Failure f) {
         s.logEventsEvents({{"k", "v"}}, o, f);
       },
       kNotInitialized},
      {"updatePermissions",
       [&](auto& s, Outcome o, Failure f) {
         s.updatePermissionsPermissions(permissions, "n", 2, data(o), f);
       },
       kNotInitialized},
      {"null user", [&](auto& s, Outcome o, Failure f) { s.setUserKrUser(nullptr, data(o), f); },
       "krUser must not be null"},
      {"null permissions",
       [&](auto& s, Outcome o, Failure f) {
         s.updatePermissionsPermissions(nullptr, "n", 2, data(o), f);
       },
       "permissions must not be null"},
      {"empty success callback",
       [&](auto& s, Outcome, Failure f) { s.logEventKey("k", "v", {}, f); },
       "successCallback must not be empty"},
      {"empty data callback",
       [&](auto& s, Outcome, Failure f) { s.startServiceKrUser(user, {}, f); },
       "dataCallback must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int outcomes = 0;
    int failures = 0;
    // Stays empty unless errorCallback runs, which is why the ASSERT on the failure count comes
    // before the dereferences.
    std::optional<KRSDKError> error;
    c.call(
        *sdk, [&] { ++outcomes; },
        [&](const KRSDKError& e) {
          ++failures;
          error = e;
        });
    EXPECT_EQ(outcomes, 0);
    // ASSERT rather than EXPECT, so the error is never dereferenced when the callback did not run.
    ASSERT_EQ(failures, 1);
    EXPECT_EQ(error->domain(), c.domain);
    // Every block-form failure uses code -1991 and carries no userInfo.
    EXPECT_EQ(error->code(), -1991);
    EXPECT_FALSE(error->userInfo().has_value());

    // An errorCallback that throws runs once, and what it threw leaves the member.
    failures = 0;
    // The HostFailure thrown inside errorCallback must come back out of the member with its case
    // name intact, which shows the member neither swallows nor replaces it.
    EXPECT_EQ(hostFailureOf([&] {
                c.call(
                    *sdk, [&] { ++outcomes; },
                    [&](const KRSDKError&) {
                      ++failures;
                      throw HostFailure(c.name);
                    });
              }),
              c.name);
    // Exactly one call shows that the callback's own throw was not caught and reported to it a
    // second time.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(outcomes, 0);
  }
}

TEST(FacadeBoundaryTest, BlockFormsBeforeInitialize) {
  kestrune::test::expectChildPasses("FacadeBoundaryChild.BlockFormsBeforeInitialize");
}

// The interface members run the host's function under the kit's failure wrappers.
TEST(FacadeBoundaryChild, WrapperMembersRunTheHostsFunction) {
  KESTRUNE_CHILD_ONLY();
  auto sdk = KRSDKKestruneSDK::shared();
  // The wrapper members are reached through the KRSDKCoreSDKMainClassUtils base rather than the
  // facade type.
  KRSDKCoreSDKMainClassUtils& utils = *sdk;

  KRSDKError error = hostError();
  int runs = 0;
  // A function that returns normally yields true and leaves the host's error untouched.
  EXPECT_TRUE(utils.tryOrReThrowAndReturnErrorFunction_(&error, [&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(error, hostError());

  // The value form passes through whatever std::any the function returns.
  const std::any value =
      utils.tryOrReThrowAndReturnErrorFunction(&error, [] { return std::any(std::string("v")); });
  EXPECT_EQ(std::any_cast<std::string>(value), "v");
  EXPECT_FALSE(
      utils.tryOrReThrowAndReturnErrorFunction(&error, [] { return std::any(); }).has_value());
  EXPECT_EQ(error, hostError());  // no value is not a failure

  // Throws a std::runtime_error, and its message becomes the reported error text.
  const auto notEnabled = [] { throw std::runtime_error("Info call is not enabled."); };
  EXPECT_FALSE(utils.tryOrReThrowAndReturnErrorFunction_(&error, notEnabled));
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(error.domain(), KRSDKError::exceptionDomain);
  EXPECT_EQ(error.localizedDescription(), "Info call is not enabled.");
  // The stored failure is the original exception, which can still be rethrown as
  // std::runtime_error.
  EXPECT_THROW(std::rethrow_exception(error.failure()), std::runtime_error);

  // A fresh host error, so the check below proves that this call is the one that wrote it.
  KRSDKError valueError = hostError();
  EXPECT_FALSE(utils
                   .tryOrReThrowAndReturnErrorFunction(&valueError,
                                                       [&]() -> std::any {
                                                         // This throws before the return, so the value form
                                                         // must give back an empty std::any.
                                                         notEnabled();
                                                         return 1;
                                                       })
                   .has_value());
  EXPECT_EQ(valueError.localizedDescription(), "Info call is not enabled.");

  std::vector<KRSDKError> reported;
  // The callback form reports the exception's message as the domain, with code -1991.
  utils.tryOrThrowFunction(notEnabled, [&](const KRSDKError& e) { reported.push_back(e); });
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].domain(), "Info call is not enabled.");
  EXPECT_EQ(reported[0].code(), -1991);
  // A function that succeeds reports nothing, while an empty function is reported as a failure, so
  // the count rises from one to two.
  utils.tryOrThrowFunction([] {}, [&](const KRSDKError& e) { reported.push_back(e); });
  utils.tryOrThrowFunction({}, [&](const KRSDKError& e) { reported.push_back(e); });
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].domain(), "function must not be empty");

  // The errorCallback's own failure is not reported to it again: it leaves the member.
  int calls = 0;
  // The test expects the errorCallback's HostFailure to propagate out of tryOrThrowFunction
  // unchanged.
  EXPECT_EQ(hostFailureOf([&] {
              utils.tryOrThrowFunction(notEnabled, [&](const KRSDKError&) {
                ++calls;
                throw HostFailure("from the errorCallback");
              });
            }),
            "from the errorCallback");
  EXPECT_EQ(calls, 1);
  // The function's own failure still goes to errorCallback, whatever its type.
  utils.tryOrThrowFunction([] { throw HostFailure("from the function"); },
                           [&](const KRSDKError& e) { reported.push_back(e); });
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[2].domain(), "from the function");
}

TEST(FacadeBoundaryTest, WrapperMembersRunTheHostsFunction) {
  kestrune::test::expectChildPasses("FacadeBoundaryChild.WrapperMembersRunTheHostsFunction");
}

// Failures that no member may pass on end the process after a diagnostic line.
struct EndCase {
  const char* child;
  std::function<void(KRSDKKestruneSDK&)> call;
};

// Each row must end the child process: an empty errorCallback, a thrown int in the block form,
// std::bad_alloc in the error form, null options passed to initialize, and empty blocks passed to
// didInitialize.
const EndCase kEndCases[] = {
    {"EmptyErrorCallback", [](auto& s) { s.tryOrThrowFunction([] {}, {}); }},
    {"ErrorKindInBlockForm",
     [](auto& s) { s.tryOrThrowFunction([] { throw 42; }, [](const KRSDKError&) {}); }},
    {"ErrorKindInErrorForm",
     [](auto& s) {
       KRSDKError error = hostError();
       s.tryOrReThrowAndReturnErrorFunction_(&error, [] { throw std::bad_alloc(); });
     }},
    {"NullOptions", [](auto& s) { s.initializeSdkToken("token", nullptr); }},
    {"EmptyInitializeBlock", [](auto& s) { s.didInitializeWithResultSuccess({}, {}); }},
};

// Runs only the named row; in the child, reaching the SURVIVED line means the call returned, and
// the parent treats that as failure.
void runEndCase(const char* name) {
  KESTRUNE_CHILD_ONLY();
  for (const auto& c : kEndCases) {
    if (std::string(c.child) != name) continue;
    c.call(*KRSDKKestruneSDK::shared());
    // std::endl flushes the marker to the redirected file right away.
    std::cout << "SURVIVED" << std::endl;
  }
}

// Each row gets its own child test so that the filter selects exactly one scenario per process.
TEST(FacadeBoundaryChild, EmptyErrorCallback) { runEndCase("EmptyErrorCallback"); }
TEST(FacadeBoundaryChild, ErrorKindInBlockForm) { runEndCase("ErrorKindInBlockForm"); }
TEST(FacadeBoundaryChild, ErrorKindInErrorForm) { runEndCase("ErrorKindInErrorForm"); }
TEST(FacadeBoundaryChild, NullOptions) { runEndCase("NullOptions"); }
TEST(FacadeBoundaryChild, EmptyInitializeBlock) { runEndCase("EmptyInitializeBlock"); }

// Every row runs in a separate child, because a passing row ends its process.
TEST(FacadeBoundaryTest, UnpassableFailuresEndTheProcess) {
  for (const auto& c : kEndCases) {
    SCOPED_TRACE(c.child);
    const auto outcome = runChild(std::string("FacadeBoundaryChild.") + c.child);
    // A status of -1 means the child did not exit normally, which is the required outcome here.
    EXPECT_EQ(outcome.exitStatus, -1) << outcome.output;
    // The child must print the termination diagnostic before it ends.
    EXPECT_NE(outcome.output.find("will be terminated"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("SURVIVED"), std::string::npos) << outcome.output;
  }
}

}  // namespace
