/*
 * Checks the value semantics of the model records: their `toString` text, their `hashCode`
 * numbers, equality and `copy`. `valueCase` computes text and hash from a live record when the
 * parameter list is built, and the parameterized test compares them with the expected values. The
 * remaining tests check that equality goes by content: argument order matters for users, map entry
 * order does not, and an empty collection differs from an absent one.
 */
#include <gtest/gtest.h>

#include "kestrune/data/models/InfoCallResponse.h"
#include "kestrune/data/models/KROptions.h"
#include "kestrune/data/models/KRUser.h"
#include "kestrune/data/models/KestruneParams.h"
#include "kestrune/data/models/Notification.h"
#include "kestrune/data/models/Permissions.h"

namespace kestrune {
namespace {

// A `ValueCase` stores the text and hash computed from the record next to the expected ones, so
// the test body only compares stored values.
struct ValueCase {
  std::string name;
  std::string text;
  int32_t hash;
  std::string expectedText;
  int32_t expectedHash;
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

// The record's `toString` and `hashCode` run while the parameter list is being built, so a throw
// here would surface during suite setup rather than inside a test.
template <class Record>
ValueCase valueCase(std::string name, const Record& record, std::string text, int32_t hash) {
  return {std::move(name), record.toString(), record.hashCode(), std::move(text), hash};
}

class RecordTextAndHash : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RecordTextAndHash, asSpecified) {
  EXPECT_EQ(GetParam().text, GetParam().expectedText);
  EXPECT_EQ(GetParam().hash, GetParam().expectedHash);
}

// Worked hashes: for `Notification("n", 2, {"a"})`, (110*31 + 2)*31 + (31 + 97) = 105900. For the
// `params` expression, the list hash is 4066 and `"/i"` gives 1562, so the result is ((117*31 +
// 4066)*31 + 1562)*31*31 = 230683245. With every member absent, `emptyInfo` stays at 0. The
// options hash is 1 for true and 0 for false.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordTextAndHash,
    ::testing::Values(
        valueCase("optionsOn", KROptions(true), "KROptions(enableLogging=true)", 1),
        valueCase("optionsOff", KROptions(false), "KROptions(enableLogging=false)", 0),
        // 31 * hash("email") + hash("42"), wrapping.
        valueCase("user", KRUser("email", "42"), "KRUser(userIdType=email, userId=42)",
                  -1299763614),
        valueCase("emptyInfo", InfoCallResponse(),
                  "InfoCallResponse(umid=null, state=null, permissions=null)", 0),
        valueCase("info",
                  InfoCallResponse("u", 5,
                                   OrderedMap<std::string, bool>{{"a", true}, {"b", false}}),
                  "InfoCallResponse(umid=u, state=5, permissions={a=true, b=false})", 112786),
        valueCase("params", KestruneParams("u", std::vector<std::string>{"a", "b"}, "/i"),
                  "KestruneParams(baseUrl=u, identIdNames=[a, b], identPath=/i, infoPath=null, "
                  "trackPath=null)",
                  // (((117 * 31 + listHash) * 31 + hash("/i")) * 31 + 0) * 31 + 0
                  static_cast<int32_t>(((((117u * 31u + ((31u + 97u) * 31u + 98u)) * 31u +
                                          (47u * 31u + 105u)) *
                                         31u) *
                                        31u))),
        valueCase("notification", Notification("n", 2, {"a"}),
                  "Notification(name=n, version=2, permissions=[a])", 105900),
        valueCase("updateBody", models::Permissions({Notification("n", 2, {"a"})}, {{"a", true}}),
                  "Permissions(notification=[Notification(name=n, version=2, permissions=[a])], "
                  "permission={a=true})",
                  3283957)),
    [](const auto& info) { return info.param.name; });

// `copy` returns a new record with the given values and leaves the source unchanged, which the
// final check on `user` confirms.
TEST(RecordValueTest, optionsAndUsersCompareByValue) {
  EXPECT_EQ(KROptions(true), KROptions(true));
  EXPECT_NE(KROptions(true), KROptions(false));
  EXPECT_EQ(KROptions(true).copy(false), KROptions(false));

  const KRUser user("email", "42");
  EXPECT_EQ(user, KRUser("email", "42"));
  EXPECT_EQ(user.hashCode(), KRUser("email", "42").hashCode());
  // Swapping the two strings must change both equality and the hash, because the first value is
  // multiplied by 31 before the second is added.
  EXPECT_NE(user, KRUser("42", "email"));
  EXPECT_NE(user.hashCode(), KRUser("42", "email").hashCode());
  const KRUser copied = user.copy("phone", "7");
  EXPECT_EQ(copied, KRUser("phone", "7"));
  EXPECT_EQ(user, KRUser("email", "42"));
}

// Maps compare entry by entry regardless of insertion order, and their hashes match too. An empty
// map or list still differs from an absent one, as the empty `OrderedMap` and empty `identIdNames`
// checks show.
TEST(RecordValueTest, mapsCompareEntryByEntryWhateverTheirOrder) {
  const OrderedMap<std::string, bool> ab{{"a", true}, {"b", false}};
  const OrderedMap<std::string, bool> ba{{"b", false}, {"a", true}};
  EXPECT_EQ(InfoCallResponse(std::nullopt, std::nullopt, ab),
            InfoCallResponse(std::nullopt, std::nullopt, ba));
  EXPECT_EQ(InfoCallResponse(std::nullopt, std::nullopt, ab).hashCode(),
            InfoCallResponse(std::nullopt, std::nullopt, ba).hashCode());
  EXPECT_NE(InfoCallResponse(std::nullopt, std::nullopt, ab), InfoCallResponse());
  EXPECT_NE(InfoCallResponse(std::nullopt, std::nullopt, OrderedMap<std::string, bool>{}),
            InfoCallResponse());
  EXPECT_EQ(models::Permissions({}, ab), models::Permissions({}, ba));
  EXPECT_NE(models::Permissions({}, ab), models::Permissions({Notification("n", 1, {})}, ab));
  EXPECT_NE(KestruneParams("u", std::vector<std::string>{}), KestruneParams("u"));
}

}  // namespace
}  // namespace kestrune
