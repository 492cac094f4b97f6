/*
 * Checks the Json encoder and decoder. Maps and parsed objects keep the order of the text, and
 * repeated members keep their first place and last value. Lists and nullable values round-trip.
 * Bad input fails with a JsonDecodingException whose message starts with a fixed prefix. Nesting
 * beyond JsonTreeReader::maxDepth is refused, failure messages never include the input text, and
 * invalid UTF-8 is written out replaced.
 */
#include <gtest/gtest.h>

#include "core/utils/json/Json.h"
#include "core/utils/json/JsonDecodingException.h"
#include "core/utils/json/JsonTreeReader.h"
#include "core/utils/json/ListSerializer.h"
#include "core/utils/json/MapSerializer.h"
#include "core/utils/json/NullableSerializer.h"
#include "core/utils/json/PrimitiveSerializer.h"

namespace kestrune {
namespace {

// One shared serializer for string-to-bool maps, built once on first use.
const MapSerializer<bool>& flagsSerializer() {
  static const MapSerializer<bool> serializer(BooleanSerializer::instance());
  return serializer;
}

TEST(JsonTest, mapKeepsTheOrderOfTheTextAndWritesInItsOwnOrder) {
  const auto map = Json().decodeFromString(flagsSerializer(), R"({"z":true,"a":false,"m":true})");
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  // The encoder follows the map's own iteration order, so the decoded text comes back unchanged.
  EXPECT_EQ(Json().encodeToString(flagsSerializer(), map), R"({"z":true,"a":false,"m":true})");
}

TEST(JsonTest, wideMapsKeepTheirOrderOnReadAndWriteAndALaterPutKeepsItsPlace) {
  // Keys out of any sorted or hashed order, so only insertion order can give them back.
  std::vector<std::string> keys;
  std::string text = "{";
  for (int index = 0; index < 50'000; ++index) {
    // Index times 7919 modulo 50,000 scatters the names: index 1 gives p7919 and index 2 gives
    // p15838; the size check below needs all 50,000 names to be distinct.
    keys.push_back("p" + std::to_string((index * 7919) % 50'000));
    text += "\"" + keys.back() + "\":" + (index % 2 ? "true" : "false") + ",";
  }
  // A repeated member in the text: its first place, its last value.
  text += "\"" + keys[10] + "\":true}";
  auto map = Json().decodeFromString(flagsSerializer(), text);
  ASSERT_EQ(map.size(), keys.size());
  EXPECT_TRUE(
      std::equal(keys.begin(), keys.end(), map.begin(),
                 [](const std::string& key, const auto& entry) { return key == entry.first; }));
  // keys[10] was first written false, since index 10 is even, and the repeat at the end sets it
  // true.
  EXPECT_TRUE(map.at(keys[10]));

  // Reassigning keys[3] must keep its place, while the new key goes to the end.
  map.insert_or_assign(keys[3], false);
  map.insert_or_assign("added", true);
  std::string expected = "{";
  for (std::size_t index = 0; index < keys.size(); ++index) {
    // Odd indexes were true, except keys[3], which is now false; keys[10] is true from the
    // repeated member.
    const bool value = index == 10 || (index != 3 && index % 2 == 1);
    expected += "\"" + keys[index] + "\":" + (value ? "true" : "false") + ",";
  }
  expected += "\"added\":true}";
  EXPECT_EQ(Json().encodeToString(flagsSerializer(), map), expected);
}

TEST(JsonTest, listAndNullableValues) {
  const ListSerializer<std::string> list(StringSerializer::instance());
  const NullableSerializer<std::vector<std::string>> nullableList(list);
  EXPECT_EQ(Json().decodeFromString(list, R"(["b","a"])"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Json().decodeFromString(nullableList, "null"), std::nullopt);
  EXPECT_EQ(Json().encodeToString(nullableList, std::optional<std::vector<std::string>>()), "null");
  // The descriptor names the list type and marks it nullable with a trailing question mark.
  EXPECT_EQ(nullableList.descriptor().serialName(), "List<String>?");
  EXPECT_TRUE(nullableList.descriptor().isNullable());
}

struct BadInput {
  std::string name;
  std::string text;
  std::string messageStart;
  // Lets gtest show the input text when a case fails.
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.text; }
};

class JsonBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(JsonBadInput, failsWithAClearError) {
  const ListSerializer<int32_t> list(IntSerializer::instance());
  try {
    Json().decodeFromString(list, GetParam().text);
    FAIL() << "decoded " << GetParam().text;
  } catch (const JsonDecodingException& failure) {
    // Only the start of the message is compared, so the reader may add detail after the path.
    EXPECT_EQ(std::string(failure.what()).rfind(GetParam().messageStart, 0), 0u) << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, JsonBadInput,
    ::testing::Values(
        BadInput{"truncated", "[1,", "Malformed JSON: "},
        BadInput{"string", R"([1,"2"])",
                 "Expected a JSON 32-bit integer but found string at path: $[1]"},
        BadInput{"null", "[1,null]", "Expected a JSON 32-bit integer but found null at path: $[1]"},
        BadInput{"outOfRange", "[2147483648]", "Expected a JSON 32-bit integer"},
        BadInput{"fraction", "[1.5]", "Expected a JSON 32-bit integer"},
        BadInput{"object", R"({"a":1})", "Expected a JSON array but found object at path: $"}),
    [](const auto& info) { return info.param.name; });

// Alternates objects and arrays by level: nested(3) is {"a":[{"a":1}]}, which is three levels
// deep.
std::string nested(std::size_t depth, const std::string& inner = "1") {
  std::string text;
  for (std::size_t level = 0; level < depth; ++level) text += level % 2 ? "[" : "{\"a\":";
  text += inner;
  for (std::size_t level = depth; level-- > 0;) text += level % 2 ? "]" : "}";
  return text;
}

std::string parseFailure(const std::string& text) {
  try {
    Json::parse(text);
  } catch (const JsonDecodingException& failure) {
    return failure.what();
  }
  return "parsed";
}

TEST(JsonTest, refusesNestingPastTheLimitAsMalformed) {
  const auto limit = JsonTreeReader::maxDepth;
  // Exactly maxDepth levels still parse, and dump reproduces the text.
  EXPECT_EQ(Json::parse(nested(limit)).dump(), nested(limit));
  const std::string tooDeep = "Malformed JSON: nested deeper than " + std::to_string(limit);
  EXPECT_EQ(parseFailure(nested(limit + 1)).rfind(tooDeep, 0), 0u);
  // Far past the limit, and with more text behind the deep value: refused, not walked.
  EXPECT_EQ(
      parseFailure("{\"a\":" + std::string(200'000, '[') + std::string(200'000, ']') + ",\"b\":1}")
          .rfind(tooDeep, 0),
      0u);
  // The typed decoder refuses the same depth, here built from plain nested arrays.
  const ListSerializer<int32_t> list(IntSerializer::instance());
  EXPECT_THROW(
      Json().decodeFromString(list, std::string(limit + 1, '[') + std::string(limit + 1, ']')),
      JsonDecodingException);
}

TEST(JsonTest, failuresNeverQuoteTheText) {
  for (const std::string text :
       {"\"SESSION-SECRET-123456", "[\"SESSION-SECRET-123456\"", "{\"SESSION-SECRET-123456\" 1}",
        "SESSION-SECRET-123456", "[1e999999SESSION-SECRET-123456]", "[1] SESSION-SECRET-123456"}) {
    const auto message = parseFailure(text);
    // Every case is malformed in its own way, and each message must keep to the fixed prefix
    // without any of the input text.
    EXPECT_EQ(message.rfind("Malformed JSON: ", 0), 0u) << message;
    EXPECT_EQ(message.find("SESSION"), std::string::npos) << message;
  }
}

TEST(JsonTest, repeatedMembersKeepTheFirstPlaceAndTheLastValueInWideObjects) {
  // Wide enough that the reader indexes the member names.
  std::string text = "{";
  for (int index = 0; index < 40; ++index) text += "\"k" + std::to_string(index) + "\":1,";
  text += R"("k3":"late","k39":[2],"new":3,"k0":{}})";
  const auto tree = Json::parse(text);
  // Forty distinct names plus new; the repeats of k3, k39 and k0 change values but not the count
  // or the places.
  ASSERT_EQ(tree.size(), 41u);
  auto member = tree.begin();
  EXPECT_EQ(member.key(), "k0");
  EXPECT_EQ(member.value(), nlohmann::ordered_json::object());
  EXPECT_EQ((++ ++ ++member).key(), "k3");
  EXPECT_EQ(member.value(), "late");
  EXPECT_EQ(tree.at("k39"), nlohmann::ordered_json::array({2}));
  EXPECT_EQ((--tree.end()).key(), "new");
  // Small objects follow the same rule.
  EXPECT_EQ(Json::parse(R"({"a":1,"b":2,"a":3})").dump(), R"({"a":3,"b":2})");
}

TEST(JsonTest, writesInvalidUtf8AsTheReplacementCharacter) {
  // The invalid 0xFF byte is written as the three-byte UTF-8 replacement character.
  EXPECT_EQ(Json().encodeToString(StringSerializer::instance(), std::string("a\xFFz")),
            "\"a\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace kestrune
