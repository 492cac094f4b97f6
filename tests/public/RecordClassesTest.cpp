/*
 * Exercises the kit's value classes directly, with no server. KRUser and KROptions compare, hash
 * and print by value, and their copy methods return new objects while the receiver stays
 * unchanged. Permissions and the companion compare and hash by identity. Permissions keep their
 * keys in insertion order and answer false for absent keys. The KRUser companion is one shared
 * object whose serializer writes and reads a user's JSON and rejects anything that is not a user.
 */
#include <gtest/gtest.h>
#include <kestrune/Kestrune.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

TEST(RecordClassesTest, CompanionIsOneObjectWithOneSerializer) {
  const auto companion = KRSDKKRUser::companion();
  ASSERT_NE(companion, nullptr);
  // All three ways to reach the companion give the same pointer, and its serializer is the same
  // object too.
  EXPECT_EQ(companion, KRSDKKRUserCompanion::shared());
  EXPECT_EQ(companion, KRSDKKRUserCompanion::companion());
  ASSERT_NE(companion->serializer(), nullptr);
  EXPECT_EQ(companion->serializer(), KRSDKKRUserCompanion::shared()->serializer());
}

TEST(RecordClassesTest, UserCopyTakesTheGivenTextsAndLeavesTheReceiver) {
  const auto user = std::make_shared<KRSDKKRUser>("email", "a@example.org");
  // The copy takes an empty type as given.
  const auto copy = user->doCopyUserIdType("", "x");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, user);
  EXPECT_EQ(copy->userIdType(), "");
  EXPECT_EQ(copy->userId(), "x");
  EXPECT_EQ(user->userIdType(), "email");
  EXPECT_EQ(user->userId(), "a@example.org");
  EXPECT_EQ(user->description(), "KRUser(userIdType=email, userId=a@example.org)");
}

TEST(RecordClassesTest, UserEqualityIsByValueAndOnlyWithUsers) {
  const auto user = std::make_shared<KRSDKKRUser>("email", "a");
  EXPECT_TRUE(user->isEqual(std::make_shared<KRSDKKRUser>("email", "a")));
  EXPECT_EQ(user->hash(), std::make_shared<KRSDKKRUser>("email", "a")->hash());
  EXPECT_FALSE(user->isEqual(std::make_shared<KRSDKKRUser>("email", "b")));
  EXPECT_FALSE(user->isEqual(std::make_shared<KRSDKKRUser>("phone", "a")));
  // An object of another record class is never equal, even a different kind of value.
  EXPECT_FALSE(user->isEqual(std::make_shared<KRSDKKROptions>(true)));
  EXPECT_FALSE(user->isEqual(nullptr));
}

TEST(RecordClassesTest, UserHashIsTheRecordHashWidenedAsUnsigned) {
  // The second text's 32-bit hash is the smallest int32; a sign-extending widening would give a
  // value above 2^32.
  const KRSDKKRUser negative("", "polygenelubricants");
  EXPECT_EQ(negative.hash(), 2147483648u);
  // 31 * hash("a") + hash("b") = 31 * 97 + 98
  EXPECT_EQ(KRSDKKRUser("a", "b").hash(), 3105u);
  // The widened hash always fits in 32 bits.
  EXPECT_LE(KRSDKKRUser("some type", "some id").hash(), std::numeric_limits<std::uint32_t>::max());
}

TEST(RecordClassesTest, OptionsCompareHashAndPrintTheirFlag) {
  const auto on = std::make_shared<KRSDKKROptions>(true);
  const auto off = std::make_shared<KRSDKKROptions>(false);
  EXPECT_TRUE(on->enableLogging());
  // The hash is the flag itself: true gives 1 and false gives 0.
  EXPECT_EQ(on->hash(), 1u);
  EXPECT_EQ(off->hash(), 0u);
  EXPECT_EQ(on->description(), "KROptions(enableLogging=true)");
  EXPECT_EQ(off->description(), "KROptions(enableLogging=false)");
  EXPECT_TRUE(on->isEqual(std::make_shared<KRSDKKROptions>(true)));
  EXPECT_FALSE(on->isEqual(off));
  EXPECT_FALSE(on->isEqual(std::make_shared<KRSDKKRUser>("a", "b")));
  EXPECT_FALSE(on->isEqual(nullptr));

  // The copy carries the new flag, and the receiver keeps its own.
  const auto copy = on->doCopyEnableLogging(false);
  EXPECT_FALSE(copy->enableLogging());
  EXPECT_TRUE(on->enableLogging());
}

TEST(RecordClassesTest, MapsAndCompanionUseIdentity) {
  const auto permissions = std::make_shared<KRSDKPermissions>();
  const auto same = std::make_shared<KRSDKPermissions>();
  EXPECT_TRUE(permissions->isEqual(permissions));
  EXPECT_FALSE(permissions->isEqual(same));  // equal content, another object
  EXPECT_FALSE(permissions->isEqual(nullptr));
  // Hashing by identity gives two distinct objects different hashes, even with equal content.
  EXPECT_NE(permissions->hash(), same->hash());
  // The description is the class name followed by the object's address, as in "<KRSDKPermissions:
  // 0x...>".
  EXPECT_EQ(permissions->description().rfind("<KRSDKPermissions: 0x", 0), 0u)
      << permissions->description();
  const auto companion = KRSDKKRUserCompanion::shared();
  EXPECT_TRUE(companion->isEqual(KRSDKKRUser::companion()));
  EXPECT_EQ(companion->description().rfind("<KRSDKKRUserCompanion: 0x", 0), 0u);
}

TEST(RecordClassesTest, PermissionsKeepKeyOrderAndAnswerAbsentKeysWithFalse) {
  KRSDKPermissions permissions;
  EXPECT_TRUE(permissions.isEmpty());
  // An empty set contains neither value.
  EXPECT_FALSE(permissions.containsValueValue(true));
  EXPECT_FALSE(permissions.containsValueValue(false));
  permissions.addPermissionKey("a", true);
  permissions.addPermissionKey("b", false);
  permissions.addPermissionKey("c", true);
  const auto keys = permissions.getAllKeys();
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));

  const auto dictionary = permissions.asDictionary();
  // asDictionary returns a std::map ordered by key, so only its contents are compared here;
  // insertion order is checked through getAllKeys.
  EXPECT_EQ(dictionary, (std::map<std::string, bool>{{"a", true}, {"b", false}, {"c", true}}));

  EXPECT_FALSE(permissions.getPermissionKey("b"));  // stored with false
  EXPECT_TRUE(permissions.containsKeyKey("b"));
  EXPECT_FALSE(permissions.getPermissionKey("z"));  // absent
  EXPECT_FALSE(permissions.containsKeyKey("z"));

  permissions.removeKey("z");  // absent: nothing changes
  EXPECT_EQ(permissions.getAllKeys(), keys);
  permissions.addPermissionKey("a", false);  // replaced in its place
  EXPECT_EQ(permissions.getAllKeys(), keys);
  EXPECT_FALSE(permissions.getPermissionKey("a"));

  permissions.addPermissionKey("d", true);
  EXPECT_EQ(keys.size(), 3u);  // an earlier key list stays as it was
  EXPECT_EQ(dictionary.size(), 3u);
  permissions.removeKey("b");
  // Removing b keeps the others in place, with d still last.
  EXPECT_EQ(permissions.getAllKeys(), (std::vector<std::string>{"a", "c", "d"}));
  permissions.clear();
  EXPECT_TRUE(permissions.isEmpty());
  EXPECT_TRUE(permissions.asDictionary().empty());
}

TEST(RecordClassesTest, BasePermissionsStartEmptyOrWithOneKey) {
  // Starts with the single key ads stored as false.
  KRSDKBasePermissions one("ads", false);
  EXPECT_FALSE(one.isEmpty());
  EXPECT_TRUE(one.containsKeyKey("ads"));
  EXPECT_TRUE(one.containsValueValue(false));
  EXPECT_FALSE(one.containsValueValue(true));
  KRSDKBasePermissions none;
  EXPECT_TRUE(none.isEmpty());
}

TEST(RecordClassesTest, SerializerWritesAndReadsTheUsersJson) {
  const auto serializer = KRSDKKRUserCompanion::shared()->serializer();
  const auto descriptor = serializer->descriptor();
  ASSERT_EQ(descriptor->elementsCount(), 2u);
  EXPECT_EQ(descriptor->elementName(0), "userIdType");
  EXPECT_EQ(descriptor->elementName(1), "userId");
  EXPECT_FALSE(descriptor->isElementOptional(0));
  // Element indices run from 0 to 1; index 2 throws std::out_of_range.
  EXPECT_THROW(descriptor->elementName(2), std::out_of_range);

  KRSDKEncoder encoder;
  serializer->serializeEncoder(encoder, std::make_shared<KRSDKKRUser>("email", "a\"b"));
  // The quote inside the id is escaped in the output.
  EXPECT_EQ(encoder.text(), R"({"userIdType":"email","userId":"a\"b"})");

  // Members may come in any order, and an unknown member such as extra is skipped.
  KRSDKDecoder decoder(R"({"userId":"7","extra":1,"userIdType":"crm"})");
  const auto read = std::dynamic_pointer_cast<KRSDKKRUser>(serializer->deserializeDecoder(decoder));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->isEqual(std::make_shared<KRSDKKRUser>("crm", "7")));
}

TEST(RecordClassesTest, SerializerRefusesWhatIsNotAUser) {
  const auto serializer = KRSDKKRUserCompanion::shared()->serializer();
  KRSDKEncoder encoder;
  // Null and non-user values both throw std::invalid_argument, and the encoder stays empty.
  EXPECT_THROW(serializer->serializeEncoder(encoder, nullptr), std::invalid_argument);
  EXPECT_THROW(serializer->serializeEncoder(encoder, std::make_shared<KRSDKKROptions>(true)),
               std::invalid_argument);
  EXPECT_TRUE(encoder.text().empty());
  // Each input must throw: empty text, an array, a missing userIdType, a non-string userIdType and
  // an unterminated object.
  for (const char* text : {"", "[1]", R"({"userId":"only"})", R"({"userIdType":1,"userId":"x"})",
                           "{\"userIdType\":\"a\""}) {
    KRSDKDecoder decoder(text);
    EXPECT_THROW(serializer->deserializeDecoder(decoder), std::exception) << text;
  }
}

}  // namespace
