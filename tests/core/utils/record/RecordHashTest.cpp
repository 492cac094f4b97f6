/*
 * Pins the recordHash values for text, absent values, booleans, integers, lists, maps and field
 * pairs, the recordText forms, and OrderedMap's key order. Text hashes run over UTF-16 units, with
 * invalid UTF-8 counted as U+FFFD; map hashing and sameEntries ignore entry order, while
 * recordText keeps insertion order.
 */
#include <gtest/gtest.h>

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {
namespace {

struct TextHashCase {
  std::string name;
  std::string text;
  int32_t hash;
  friend void PrintTo(const TextHashCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class TextHash : public ::testing::TestWithParam<TextHashCase> {};

// The expected values fit a running value that starts at zero and, for each unit, is multiplied by
// 31 before the unit is added: the surrogate pair 0xD83D, 0xDE00 gives 55357 * 31 + 56832 =
// 1772899.
TEST_P(TextHash, isTheWrappingSumOverUtf16Units) {
  EXPECT_EQ(recordHash::of(GetParam().text), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextHash,
    ::testing::Values(TextHashCase{"empty", "", 0}, TextHashCase{"oneLetter", "a", 97},
                      TextHashCase{"hello", "hello", 99162322},
                      TextHashCase{"email", "email", 96619420},
                      TextHashCase{"latin", "\xC3\xBC", 252},
                      TextHashCase{"beyondTheBmp", "\xF0\x9F\x98\x80", 1772899},
                      // Wraps around 32 bits.
                      TextHashCase{"wraps", "The quick brown fox jumps over the lazy dog",
                                   -609428141},
                      // An invalid byte counts as U+FFFD.
                      TextHashCase{"invalidByte", "\xFF", 65533}),
    [](const auto& info) { return info.param.name; });

TEST(RecordHashTest, absentBooleanIntegerListAndMap) {
  EXPECT_EQ(recordHash::of(std::optional<std::string>()), 0);
  EXPECT_EQ(recordHash::of(true), 1);
  EXPECT_EQ(recordHash::of(false), 0);
  EXPECT_EQ(recordHash::of(int32_t{-7}), -7);
  EXPECT_EQ(recordHash::of(std::vector<std::string>{}), 1);
  // List hashing starts at 1 and folds in each element as value * 31 + elementHash: (1 * 31 + 97)
  // * 31 + 98 = 4066, and the empty list stays at 1.
  EXPECT_EQ(recordHash::of(std::vector<std::string>{"a", "b"}), (31 + 97) * 31 + 98);
  OrderedMap<std::string, bool> map;
  map["a"] = true;
  map["b"] = false;
  // Each entry contributes keyHash XOR valueHash and the entries are summed, so their order cannot
  // change the result: 96 + 98 = 194.
  EXPECT_EQ(recordHash::of(map), (97 ^ 1) + (98 ^ 0));
  // ofFields starts from zero, not 1: "42" hashes to 52 * 31 + 50 = 1662, and 96619420 * 31 + 1662
  // = 2995203682 wraps past 32 bits to -1299763614.
  EXPECT_EQ(recordHash::ofFields(std::string("email"), std::string("42")), -1299763614);  // wraps
}

TEST(RecordHashTest, mapEqualityIgnoresOrderWhileTextFollowsIt) {
  OrderedMap<std::string, bool> ab{{"a", true}, {"b", false}};
  OrderedMap<std::string, bool> ba{{"b", false}, {"a", true}};
  EXPECT_TRUE(sameEntries(ab, ba));
  EXPECT_EQ(recordHash::of(ab), recordHash::of(ba));
  EXPECT_FALSE(sameEntries(ab, OrderedMap<std::string, bool>{{"a", true}, {"b", true}}));
  EXPECT_EQ(recordText::of(ab), "{a=true, b=false}");
  EXPECT_EQ(recordText::of(ba), "{b=false, a=true}");
  EXPECT_EQ(recordText::of(std::vector<std::string>{"x", "y"}), "[x, y]");
  EXPECT_EQ(recordText::of(std::optional<int32_t>()), "null");
}

TEST(OrderedMapTest, laterPutKeepsPlaceAndRemovedKeyGoesToTheEnd) {
  OrderedMap<std::string, bool> map;
  map.insert_or_assign("a", true);
  map.insert_or_assign("b", true);
  map.insert_or_assign("c", true);
  // Reassigning "a" keeps it in first place, while erasing "b" and inserting it again puts it
  // after "c".
  map.insert_or_assign("a", false);
  map.erase("b");
  map.insert_or_assign("b", false);
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_FALSE(map.at("a"));
}

}  // namespace
}  // namespace kestrune
