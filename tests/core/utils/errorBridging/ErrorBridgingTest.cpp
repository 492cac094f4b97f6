/*
 * Covers the paths between kit failures and host error objects. createNSErrorFromException turns a
 * stored failure into an error whose domain is the failure's text. The tryOr helpers of
 * SDKMainClassUtils recast an unresolved dependency as the not-initialised failure. ErrorBoundary
 * either fills a KRSDKError out-parameter or ends the process. Errors the kit creates carry the
 * original failure and an origin marker, so throwFromError can rethrow that very failure, while
 * host errors become exceptions and round-trip unchanged. Fatal cases run in child processes.
 */
#include <gtest/gtest.h>
#include <kestrune/KRSDKError.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/utils/ErrorBoundary.h"
#include "core/utils/HostErrorException.h"
#include "core/utils/SDKMainClassUtils.h"
#include "core/utils/createNSErrorFromException.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"
#include "support/ChildScenario.h"

namespace kestrune {
namespace {

// The message every unresolved dependency becomes, both in the converted error's domain and in the
// rethrown Exception.
const std::string kNotInitialised =
    "Function was accessed before SDK initialization. Please call the initialize function first!";

template <class E>
std::exception_ptr failureOf(E failure) {
  return std::make_exception_ptr(std::move(failure));
}

TEST(CreateNSErrorFromException, DomainIsTheConvertedFailureText) {
  const struct {
    const char* name;
    std::exception_ptr failure;
    std::string domain;
  } cases[] = {
      {"http error", failureOf(HttpError("GET http://h/p 404 Not Found: gone", {}, "GET", 404)),
       "404 GET http://h/p 404 Not Found: gone"},
      {"generic error", failureOf(GenericError("Connection refused")), "Connection refused"},
      {"unknown dependency",
       failureOf(UnRegisteredDependencyException("CDP could not be resolved!")), kNotInitialised},
      {"plain exception", failureOf(Exception(std::string("Info call is not enabled."))),
       "Info call is not enabled."},
      {"storage failure", failureOf(IllegalStateException(std::string("Keychain error -1: x"))),
       "Keychain error -1: x"},
      {"std exception", failureOf(std::runtime_error("bad")), "bad"},
  };
  // Every kind gets the same fixed code and no user info; only the domain differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = createNSErrorFromException(c.failure);
    EXPECT_EQ(error.domain(), c.domain);
    EXPECT_EQ(error.code(), -1991);
    EXPECT_FALSE(error.userInfo().has_value());
  }
}

TEST(CreateNSErrorFromException, FailureWithoutMessageIsNamedByItsType) {
  // With no message, the text starts with the type's qualified name; a message held by the cause
  // is not used instead.
  EXPECT_EQ(createNSErrorFromException(failureOf(IllegalStateException()))
                .domain()
                .rfind("kestrune::IllegalStateException", 0),
            0u);
  EXPECT_EQ(createNSErrorFromException(
                failureOf(Exception(std::nullopt, failureOf(Exception(std::string("cause"))))))
                .domain()
                .rfind("kestrune::Exception", 0),
            0u);
}

struct Utils : SDKMainClassUtils {};

TEST(SDKMainClassUtils, TryOrReThrowTurnsAnUnknownDependencyIntoTheNotInitialisedFailure) {
  Utils utils;
  // Accepts only a plain Exception, not a subclass, with the fixed message and no cause; a leaked
  // unresolved dependency or a call that throws nothing fails the test.
  const auto expectNotInitialised = [](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "nothing thrown";
    } catch (const UnRegisteredDependencyException&) {
      ADD_FAILURE() << "the unknown dependency passed";
    } catch (const Exception& failure) {
      EXPECT_EQ(typeid(failure), typeid(Exception));
      EXPECT_EQ(failure.message(), kNotInitialised);
      EXPECT_EQ(failure.cause(), nullptr);
    }
  };
  const auto unresolved = [] {
    throw UnRegisteredDependencyException("CDP could not be resolved!");
  };
  expectNotInitialised([&] { utils.tryOrReThrow(unresolved); });
  expectNotInitialised([&] {
    utils.tryOrReThrow([&]() -> std::optional<std::string> {
      unresolved();
      return "never";
    });
  });
}

TEST(SDKMainClassUtils, TryOrReThrowPassesOtherFailuresAndResultsUnchanged) {
  Utils utils;
  const Exception notEnabled(std::string("Info call is not enabled."));
  try {
    utils.tryOrReThrow([&] { throw notEnabled; });
    ADD_FAILURE();
  } catch (const Exception& failure) {
    EXPECT_EQ(typeid(failure), typeid(Exception));
    EXPECT_EQ(failure.message(), "Info call is not enabled.");
  }
  EXPECT_THROW(utils.tryOrReThrow([] { throw 7; }), int);
  EXPECT_THROW(utils.tryOrReThrow([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);

  EXPECT_EQ(utils.tryOrReThrow([] { return std::optional<std::string>("u1"); }), "u1");
  EXPECT_EQ(utils.tryOrReThrow([] { return std::optional<std::string>(); }), std::nullopt);
  int runs = 0;
  utils.tryOrReThrow([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(SDKMainClassUtils, TryOrThrowHandsExceptionsToTheCallbackOnceAndReturns) {
  Utils utils;
  std::vector<KRSDKError> errors;
  const auto collect = [&](const KRSDKError& error) { errors.push_back(error); };
  // The unresolved dependency reaches the callback once as the not-initialised error with the
  // fixed code, and tryOrThrow returns normally.
  utils.tryOrThrow([] { throw UnRegisteredDependencyException("CDP could not be resolved!"); },
                   collect);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], KRSDKError(kNotInitialised, -1991));

  utils.tryOrThrow([] {}, collect);
  EXPECT_EQ(errors.size(), 1u);

  // The error kind is never converted.
  EXPECT_THROW(utils.tryOrThrow([] { throw std::bad_alloc(); }, collect), std::bad_alloc);
  EXPECT_THROW(utils.tryOrThrow([] { throw 42; }, collect), int);
  EXPECT_EQ(errors.size(), 1u);
}

TEST(ErrorBoundary, AFailureBeforeReturnFillsTheOutParameter) {
  const auto failure = failureOf(Exception(std::string("Info call is not enabled.")));
  KRSDKError error("untouched", 5);
  // Returns false and replaces the host's previous error with code 0, the kit's exception domain,
  // the message as its description, the same exception_ptr, and the origin marker under its key.
  EXPECT_FALSE(ErrorBoundary::runOrFillError(&error, [&] { std::rethrow_exception(failure); }));
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(error.domain(), KRSDKError::exceptionDomain);
  EXPECT_EQ(error.localizedDescription(), "Info call is not enabled.");
  EXPECT_EQ(error.failure(), failure);
  EXPECT_EQ(std::get<std::string>(error.userInfo()->at(KRSDKError::originKey)),
            KRSDKError::originMarker);

  // The kit's own error object comes back as the very same failure.
  try {
    ErrorBoundary::throwFromError(error);
  } catch (...) {
    EXPECT_EQ(std::current_exception(), failure);
  }
}

TEST(ErrorBoundary, NullOutParameterSuccessAndFailureWithoutMessage) {
  // A null out-parameter only means nothing is filled; the call still reports failure.
  EXPECT_FALSE(ErrorBoundary::runOrFillError(nullptr, [] { throw GenericError("x"); }));

  KRSDKError previous("set by the host", 3);
  // Success returns true and leaves an error the host set beforehand untouched.
  EXPECT_TRUE(ErrorBoundary::runOrFillError(&previous, [] {}));
  EXPECT_EQ(previous, KRSDKError("set by the host", 3));

  KRSDKError error("", 1);
  EXPECT_FALSE(ErrorBoundary::runOrFillError(&error, [] { throw IllegalStateException(); }));
  EXPECT_EQ(error.code(), 0);
  // Without a message no description key is written, yet the failure is still kept.
  EXPECT_FALSE(error.userInfo()->contains(KRSDKError::localizedDescriptionKey));
  EXPECT_NE(error.failure(), nullptr);
}

TEST(ErrorBoundary, AHostErrorObjectTravelsBackUnchanged) {
  const KRSDKError fromHost(
      "host.domain", 12,
      KRSDKError::UserInfo{{KRSDKError::localizedDescriptionKey, std::string("host says no")}});
  try {
    // A host error becomes an Exception carrying the host's localized description.
    ErrorBoundary::throwFromError(fromHost);
    ADD_FAILURE();
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.message(), "host says no");
  }
  KRSDKError error("", 1);
  EXPECT_FALSE(
      ErrorBoundary::runOrFillError(&error, [&] { ErrorBoundary::throwFromError(fromHost); }));
  // The rethrown host error is caught again and filled back equal to the original, so it survives
  // the trip through kit code.
  EXPECT_EQ(error, fromHost);

  // A failure under the exception key without the kit's origin marker is not trusted as the kit's.
  const KRSDKError forged(
      "d", 0,
      KRSDKError::UserInfo{{KRSDKError::exceptionKey, failureOf(std::runtime_error("inner"))}});
  // Such an error is thrown as a HostErrorException rather than by rethrowing its stored failure.
  EXPECT_THROW(ErrorBoundary::throwFromError(forged), HostErrorException);
  // An error with no description falls back to text built from its domain and code.
  EXPECT_EQ(KRSDKError("d", 4).localizedDescription(),
            "The operation couldn't be completed. (d error 4.)");
}

// Runs in a child process started by the test below; the scenario names what to throw where.
TEST(ErrorBoundaryChild, Scenario) {
  KESTRUNE_CHILD_ONLY();
  const char* scenario = std::getenv("KESTRUNE_BOUNDARY_SCENARIO");
  ASSERT_NE(scenario, nullptr);
  const std::string name = scenario;
  Utils utils;
  KRSDKError error("", 1);
  if (name == "out-parameter, not an exception") {
    ErrorBoundary::runOrFillError(&error, [] { throw 42; });
  } else if (name == "out-parameter, out of memory") {
    ErrorBoundary::runOrFillError(&error, [] { throw std::bad_alloc(); });
  } else if (name == "no error parameter, exception") {
    ErrorBoundary::runOrEndProcess([] { throw Exception(std::string("late")); });
  } else if (name == "blocks, not an exception") {
    // tryOrThrow lets the int through, so the boundary with no error parameter is the one that
    // receives a non-exception.
    ErrorBoundary::runOrEndProcess([&] { utils.tryOrThrow([] { throw 42; }, [](auto&) {}); });
  } else if (name == "exception kinds") {
    EXPECT_FALSE(ErrorBoundary::runOrFillError(&error, [] { throw std::runtime_error("a"); }));
    EXPECT_FALSE(ErrorBoundary::runOrFillError(&error, [] { throw GenericError("b"); }));
    int calls = 0;
    // HttpError goes to the callback and tryOrThrow returns, so runOrEndProcess completes and the
    // child passes.
    ErrorBoundary::runOrEndProcess([&] {
      utils.tryOrThrow([] { throw HttpError("m", {}, "GET", 500); }, [&](auto&) { ++calls; });
    });
    EXPECT_EQ(calls, 1);
  }
  std::fflush(stdout);
}

TEST(ErrorBoundary, TheErrorKindEndsTheProcessAfterTheDiagnosticLine) {
  const struct {
    const char* scenario;
    bool ends;
    const char* line;
  } cases[] = {
      {"out-parameter, not an exception", true, ErrorBoundary::notPassedOnLine},
      {"out-parameter, out of memory", true, ErrorBoundary::notPassedOnLine},
      {"no error parameter, exception", true, ErrorBoundary::noErrorParameterLine},
      {"blocks, not an exception", true, ErrorBoundary::noErrorParameterLine},
      {"exception kinds", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::vector<std::string> environment{std::string("KESTRUNE_BOUNDARY_SCENARIO=") +
                                               c.scenario};
    if (!c.ends) {
      test::expectChildPasses("ErrorBoundaryChild.Scenario", environment);
      continue;
    }
    const auto outcome = test::runChild("ErrorBoundaryChild.Scenario", environment);
    // The child must stop with the status runChild reports as -1, and its output must begin with
    // the expected diagnostic line.
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_EQ(outcome.output.rfind(std::string(c.line) + "\n", 0), 0u) << outcome.output;
  }
}

}  // namespace
}  // namespace kestrune
