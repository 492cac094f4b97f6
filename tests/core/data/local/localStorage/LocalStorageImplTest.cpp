/*
 * Tests LocalStorageImpl, which is given a user-defaults store and a keychain store. With strict
 * mocks of both, every operation must go to the keychain store and none to user defaults.
 * Exceptions from the keychain store must reach the caller unchanged, and saves from several
 * threads must end up in a real temporary keychain.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/data/local/localStorage/LocalStorageImpl.h"
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/utils/exception/IllegalStateException.h"
#include "support/TempKeychain.h"

namespace kestrune {
namespace {

using ::testing::Return;
using ::testing::StrictMock;

// One mock of the seven storage operations fits either interface, so the same template stands in
// for both delegates.
template <class Interface>
class MockStorage : public Interface {
 public:
  MOCK_METHOD(bool, getBooleanValue, (const std::string&), (override));
  MOCK_METHOD(std::optional<std::string>, getStringValue, (const std::string&), (override));
  MOCK_METHOD(bool, hasKey, (const std::string&), (override));
  MOCK_METHOD(void, removeValue, (const std::string&), (override));
  MOCK_METHOD(void, save, (const std::string&, bool), (override));
  MOCK_METHOD(void, save, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, clear, (), (override));
};

TEST(LocalStorageImplTest, ForwardsEveryOperationToTheKeychainStore) {
  // With no expectations set, any call to this StrictMock fails the test.
  auto userDefaults = std::make_shared<StrictMock<MockStorage<UserDefaultsStorage>>>();
  auto keychain = std::make_shared<StrictMock<MockStorage<KeychainStorage>>>();
  LocalStorageImpl storage(userDefaults, keychain);

  EXPECT_CALL(*keychain, getBooleanValue("b")).WillOnce(Return(true));
  EXPECT_CALL(*keychain, getStringValue("s")).WillOnce(Return("text"));
  EXPECT_CALL(*keychain, hasKey("h")).WillOnce(Return(true));
  EXPECT_CALL(*keychain, removeValue("r"));
  EXPECT_CALL(*keychain, save("f", false));
  EXPECT_CALL(*keychain, save("t", std::string("value")));
  EXPECT_CALL(*keychain, clear());

  EXPECT_TRUE(storage.getBooleanValue("b"));
  EXPECT_EQ(storage.getStringValue("s"), "text");
  EXPECT_TRUE(storage.hasKey("h"));
  storage.removeValue("r");
  storage.save("f", false);
  storage.save("t", "value");
  storage.clear();
}

// The delegate's exception passes through with its type and message unchanged.
TEST(LocalStorageImplTest, DelegateFailuresPassUnchanged) {
  auto keychain = std::make_shared<StrictMock<MockStorage<KeychainStorage>>>();
  LocalStorageImpl storage(std::make_shared<StrictMock<MockStorage<UserDefaultsStorage>>>(),
                           keychain);
  EXPECT_CALL(*keychain, getStringValue("k"))
      .WillOnce([](const std::string&) -> std::optional<std::string> {
        throw IllegalStateException("Keychain error -1: x");
      });
  try {
    storage.getStringValue("k");
    FAIL();
  } catch (const IllegalStateException& failure) {
    EXPECT_STREQ(failure.what(), "Keychain error -1: x");
  }
}

// Six threads each save one key at the same time. A separate KeychainStorageImpl with the same
// name then reads all six, which shows the values reached the keychain itself. An absent key reads
// as nullopt and false both ways.
TEST(LocalStorageImplTest, ValuesLandInTheKeychainFromManyThreadsAtOnce) {
  test::TempKeychain temporary;
  LocalStorageImpl storage(std::make_shared<StrictMock<MockStorage<UserDefaultsStorage>>>(),
                           std::make_shared<KeychainStorageImpl>("kestrune"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&storage, t] { storage.save("k" + std::to_string(t), "v"); });
  }
  for (auto& thread : threads) thread.join();

  KeychainStorageImpl keychain("kestrune");
  for (int t = 0; t < 6; ++t) EXPECT_EQ(keychain.getStringValue("k" + std::to_string(t)), "v");
  EXPECT_FALSE(keychain.hasKey("absent"));
  EXPECT_EQ(storage.getStringValue("absent"), std::nullopt);
  EXPECT_FALSE(storage.getBooleanValue("absent"));
}

}  // namespace
}  // namespace kestrune
