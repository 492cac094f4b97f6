#include <gtest/gtest.h>

#include "core/utils/json/Json.h"
#include "core/utils/json/JsonDecodingException.h"
#include "core/utils/json/ListSerializer.h"
#include "core/utils/json/MapSerializer.h"
#include "core/utils/json/NullableSerializer.h"
#include "core/utils/json/PrimitiveSerializer.h"

namespace kestrune {
namespace {

const MapSerializer<bool>& flagsSerializer() {
  static const MapSerializer<bool> serializer(BooleanSerializer::instance());
  return serializer;
}

TEST(JsonTest, mapKeepsTheOrderOfTheTextAndWritesInItsOwnOrder) {
  const auto map = Json().decodeFromString(flagsSerializer(), R"({"z":true,"a":false,"m":true})");
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(Json().encodeToString(flagsSerializer(), map), R"({"z":true,"a":false,"m":true})");
}

TEST(JsonTest, listAndNullableValues) {
  const ListSerializer<std::string> list(StringSerializer::instance());
  const NullableSerializer<std::vector<std::string>> nullableList(list);
  EXPECT_EQ(Json().decodeFromString(list, R"(["b","a"])"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Json().decodeFromString(nullableList, "null"), std::nullopt);
  EXPECT_EQ(Json().encodeToString(nullableList, std::optional<std::vector<std::string>>()), "null");
  EXPECT_EQ(nullableList.descriptor().serialName(), "List<String>?");
  EXPECT_TRUE(nullableList.descriptor().isNullable());
}

struct BadInput {
  std::string text;
  std::string messageStart;
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.text; }
};

class JsonBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(JsonBadInput, failsWithAClearError) {
  const ListSerializer<int32_t> list(IntSerializer::instance());
  try {
    Json().decodeFromString(list, GetParam().text);
    FAIL() << "decoded " << GetParam().text;
  } catch (const JsonDecodingException& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind(GetParam().messageStart, 0), 0u) << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, JsonBadInput,
    ::testing::Values(
        BadInput{"[1,", "Malformed JSON: "},
        BadInput{R"([1,"2"])", "Expected a JSON 32-bit integer but found string at path: $[1]"},
        BadInput{"[1,null]", "Expected a JSON 32-bit integer but found null at path: $[1]"},
        BadInput{"[2147483648]", "Expected a JSON 32-bit integer"},
        BadInput{"[1.5]", "Expected a JSON 32-bit integer"},
        BadInput{R"({"a":1})", "Expected a JSON array but found object at path: $"}));

TEST(JsonTest, writesInvalidUtf8AsTheReplacementCharacter) {
  EXPECT_EQ(Json().encodeToString(StringSerializer::instance(), std::string("a\xFFz")),
            "\"a\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace kestrune
