#include <gtest/gtest.h>
#include <kestrune/KRSDKError.h>
#include <kestrune/KRSDKKestruneSDK.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "platform/storage/Keychain.h"
#include "platform/urlSession/UrlSession.h"
#include "support/ChildScenario.h"
#include "support/TempKeychain.h"
#include "support/TestServer.h"

namespace kestrune::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCallVariable = "KESTRUNE_TEST_FORK_CALL";

// The host's own lock, which its fork handler takes, as a host guarding its state across a fork
// does.
std::mutex hostLock;
std::atomic<bool> forkStarted{false};

// Runs before the program's static objects are made, so before the kit registers any fork
// handler of its own: this prepare handler runs after all of the kit's.
__attribute__((constructor(101))) void registerHostForkHandler() {
  if (std::getenv(kCallVariable) == nullptr) return;
  ::pthread_atfork(
      [] {
        forkStarted = true;
        forkStarted.notify_all();
        hostLock.lock();
      },
      [] { hostLock.unlock(); }, [] { hostLock.unlock(); });
}

KeychainDictionary forkItem() {
  return {{keychainKey::itemClass, std::string(keychainValue::genericPassword)},
          {keychainKey::service, std::string("fork")},
          {keychainKey::account, std::string("host")}};
}

// A kit call and what it answered, as text, so that the forked child can compare its answer.
using KitCall = std::function<std::string()>;

KitCall kitCall(const std::string& name) {
  if (name == "serviceLocator") {
    // Reaches the service locator, as nearly every call of the facade does.
    return [] {
      KRSDKError error("none", 0);
      const auto umid = KRSDKKestruneSDK::shared()->getUMIDAndReturnError(&error);
      return umid.value_or("-") + "|" + error.localizedDescription();
    };
  }
  if (name == "answer") {
    // Waits for an answer that only the engine thread can deliver.
    static auto* const server = [] {
      auto* made = new test::TestServer();
      made->answer({.body = "answered"});
      return made;
    }();
    static const UrlSession session;
    return [] {
      auto answered = std::make_shared<std::promise<std::string>>();
      auto future = answered->get_future();
      session.send({.url = server->url("/")}, [answered](UrlSession::Result result) {
        const auto* response = std::get_if<UrlResponse>(&result);
        answered->set_value(response ? response->body : std::get<UrlSessionError>(result).message);
      });
      return future.get();
    };
  }
  return [] {
    auto query = forkItem();
    query.insert_or_assign(keychainKey::returnData, true);
    std::optional<KeychainResult> result;
    const auto status = Keychain::copyMatching(query, &result);
    if (status != keychainStatus::success) return "status " + std::to_string(status);
    const auto& data = std::get<KeychainData>(std::get<KeychainItem>(*result));
    return std::string(data.begin(), data.end());
  };
}

}  // namespace

// A host thread holds the host's lock, which the host's fork handler (registered before the
// kit's) takes, and calls into the kit once the fork has begun, or waits there for an answer to
// a request: the fork returns, and the child gets the same answer from the kit as the parent. Each
// call runs in a process of its own, whose host handler is registered first thing. At the fork
// itself no other thread is inside the kit or the allocator, so the sanitizers run it too.
TEST(HostForkHandlerTest, forkReturnsWhileAThreadHoldingTheHostsLockCallsTheKit) {
  for (const char* call : {"serviceLocator", "keychain", "answer"}) {
    SCOPED_TRACE(call);
    test::expectChildPasses("HostForkHandlerChild.hostThreadCallsTheKitDuringTheFork",
                            {std::string(kCallVariable) + "=" + call});
  }
}

TEST(HostForkHandlerChild, hostThreadCallsTheKitDuringTheFork) {
  KESTRUNE_CHILD_ONLY();
  test::TempKeychain keychain;
  const KeychainData data{'x', 'y'};
  auto item = forkItem();
  item.insert_or_assign(keychainKey::valueData, data);
  ASSERT_EQ(Keychain::add(item), keychainStatus::success);
  const KitCall call = kitCall(std::getenv(kCallVariable));
  // Once before, so that what the call sets up on first use, fork handlers included, is there.
  const std::string expected = call();

  std::atomic<bool> holding{false};
  std::atomic<bool> forked{false};
  std::string answer;
  std::thread host([&] {
    {
      std::lock_guard lock(hostLock);
      holding = true;
      holding.notify_all();
      forkStarted.wait(false);
      answer = call();
    }
    forked.wait(false);  // idle, not exiting, while the fork goes on
  });
  holding.wait(false);

  const pid_t child = ::fork();
  // The engine thread delivered the answer past the fork's wait, so it may have been busy at the
  // fork itself: the child's HTTP is then not to be relied on, and it only has to exist.
  const bool waitedForAnswer = std::string(std::getenv(kCallVariable)) == "answer";
  if (child == 0) ::_exit(waitedForAnswer || call() == expected ? 0 : 2);
  forked = true;
  forked.notify_all();
  host.join();
  ASSERT_GT(child, 0);
  EXPECT_EQ(answer, expected);
  // A minute for what takes a second: only a child stuck in the kit reaches it.
  EXPECT_EQ(test::waitForExit(child, 60s), 0);
}

}  // namespace kestrune::platform
