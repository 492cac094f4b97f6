/*
 * Checks that the record serializers turn JSON text into model records and back, fail with the
 * expected exception and message, and describe their members correctly. Most cases are
 * parameterized: each row holds a read-and-write function made by `through`, the input text and
 * the expected output or error. The two shared readers differ only in whether unknown keys are
 * skipped, and every write uses a fresh default `Json` unless a test builds its own writer. The
 * final test checks each serializer's descriptor against its child serializers, member by member.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/utils/json/ElementSerializers.h"
#include "core/utils/json/Json.h"
#include "core/utils/json/JsonDecodingException.h"
#include "core/utils/json/ListSerializer.h"
#include "core/utils/json/MissingFieldException.h"
#include "kestrune/data/models/InfoCallResponseSerializer.h"
#include "kestrune/data/models/KRUserSerializer.h"
#include "kestrune/data/models/KestruneParamsSerializer.h"
#include "kestrune/data/models/NotificationSerializer.h"
#include "kestrune/data/models/PermissionsSerializer.h"

namespace kestrune {
namespace {

// The lenient reader is used by every parameterized case, so extra members in the input never
// cause a failure there. The default-settings reader below refuses them, as
// `aStrictReaderRefusesUnknownMembers` shows.
const Json kLenientReader(JsonSettings{.ignoreUnknownKeys = true});
const Json kStrictReader;

// Reads text with a reader and writes the result back with the default writer.
template <class T>
std::function<std::string(const Json&, const std::string&)> through(
    const Serializer<T>& serializer) {
  // The lambda captures the serializer by reference, so that serializer must outlive the returned
  // function. The `serializer()` accessors and the function-local static in `userList` both hand
  // out objects that stay alive for the whole run.
  return [&serializer](const Json& reader, const std::string& text) {
    // Decoding uses whichever reader the caller passes, but encoding always uses a
    // default-constructed `Json`. The expected text therefore shows default writer output:
    // compact, absent optionals left out, and members in declaration order.
    return Json().encodeToString(serializer, reader.decodeFromString(serializer, text));
  };
}

// The list serializer is built on first use and then shared by every case that reads a list of
// users, which keeps the reference captured in `through` valid.
const ListSerializer<KRUser>& userList() {
  static const ListSerializer<KRUser> serializer(KRUser::serializer());
  return serializer;
}

// A `RoundTrip` row pairs input text with the exact text the default writer must produce after
// reading it.
struct RoundTrip {
  std::string name;
  std::function<std::string(const Json&, const std::string&)> readAndWrite;
  std::string text;
  std::string written;  // what the default writer gives back
  // Only the name is printed, so gtest failure output names the case instead of dumping the stored
  // function.
  friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class RecordRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The text is read with the lenient reader and the written result is compared as a whole string,
// so member order and spacing both count.
TEST_P(RecordRoundTrip, readsAndWritesTheSameMembers) {
  EXPECT_EQ(GetParam().readAndWrite(kLenientReader, GetParam().text), GetParam().written);
}

// The `membersInAnyOrder` and `fullParams` rows show that output follows the record's declaration
// order, not the input order. For example, `trackPath` listed first comes out last.
// `optionalNullIsAbsent` shows that an explicit `null` in an optional member reads as absent and
// is then left out. Each case name becomes the test-name suffix, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRoundTrip,
    ::testing::Values(
        RoundTrip{"user", through(KRUser::serializer()), R"({"userIdType":"email","userId":"42"})",
                  R"({"userIdType":"email","userId":"42"})"},
        RoundTrip{"membersInAnyOrder", through(KRUser::serializer()),
                  R"({"userId":"42","userIdType":"email"})",
                  R"({"userIdType":"email","userId":"42"})"},
        RoundTrip{"users", through(userList()),
                  R"([{"userIdType":"a","userId":"1"},{"userIdType":"a","userId":"2"}])",
                  R"([{"userIdType":"a","userId":"1"},{"userIdType":"a","userId":"2"}])"},
        RoundTrip{"paramsWithBaseUrlOnly", through(KestruneParams::serializer()),
                  R"({"baseUrl":"https://cdp.example"})", R"({"baseUrl":"https://cdp.example"})"},
        RoundTrip{
            "fullParams", through(KestruneParams::serializer()),
            R"({"trackPath":"/t","baseUrl":"u","identIdNames":["email","id"],"identPath":"/i","infoPath":"/n"})",
            R"({"baseUrl":"u","identIdNames":["email","id"],"identPath":"/i","infoPath":"/n","trackPath":"/t"})"},
        RoundTrip{"optionalNullIsAbsent", through(KestruneParams::serializer()),
                  R"({"baseUrl":"u","identPath":null})", R"({"baseUrl":"u"})"},
        RoundTrip{"emptyInfoAnswer", through(InfoCallResponse::serializer()), "{}", "{}"},
        // The permissions keep the order of the text.
        RoundTrip{"infoAnswer", through(InfoCallResponse::serializer()),
                  R"({"umid":"U1","state":3,"permissions":{"z":true,"a":false,"m":true}})",
                  R"({"umid":"U1","state":3,"permissions":{"z":true,"a":false,"m":true}})"},
        RoundTrip{"notificationWithEmptyList", through(Notification::serializer()),
                  R"({"name":"n","version":1,"permissions":[]})",
                  R"({"name":"n","version":1,"permissions":[]})"},
        RoundTrip{
            "updateBody", through(models::Permissions::serializer()),
            R"({"notification":[{"name":"n","version":2,"permissions":["b","a"]}],"permission":{"b":true,"a":false}})",
            R"({"notification":[{"name":"n","version":2,"permissions":["b","a"]}],"permission":{"b":true,"a":false}})"},
        RoundTrip{"updateBodyWithoutNotification", through(models::Permissions::serializer()),
                  R"({"notification":[],"permission":{}})",
                  R"({"notification":[],"permission":{}})"},
        // Members the records do not declare are skipped at every level.
        RoundTrip{
            "unknownMembers", through(models::Permissions::serializer()),
            R"({"x":{"y":[1]},"notification":[{"extra":null,"name":"n","version":1,"permissions":[]}],"permission":{},"z":1})",
            R"({"notification":[{"name":"n","version":1,"permissions":[]}],"permission":{}})"}),
    [](const auto& info) { return info.param.name; });

// A `Missing` row expects a `MissingFieldException` whose message and `missingFields()` list both
// match exactly.
struct Missing {
  std::string name;
  std::function<std::string(const Json&, const std::string&)> readAndWrite;
  std::string text;
  std::string message;
  std::vector<std::string> fields;
  friend void PrintTo(const Missing& c, std::ostream* os) { *os << c.name; }
};

class RecordMissingField : public ::testing::TestWithParam<Missing> {};

// `FAIL()` only runs if reading succeeds, and it reports the text that was written. Any exception
// other than `MissingFieldException` escapes the catch, and gtest reports it as a failure.
TEST_P(RecordMissingField, namesTheMembersTheTypeAndThePath) {
  try {
    const std::string written = GetParam().readAndWrite(kLenientReader, GetParam().text);
    FAIL() << "read " << written;
  } catch (const MissingFieldException& failure) {
    // The expected messages use "Field 'x' ... it was" for one member and "Fields [a, b] ... they
    // were" for several, with names in declaration order. The path starts at `$`, adds `[i]` for a
    // list index and `.name` for a member. So a second user without `userId` is reported at
    // `$[1]`.
    EXPECT_EQ(std::string(failure.what()), GetParam().message);
    // `missingFields()` must list every absent required member, not just the first, as the
    // `userWithoutEither` and `notificationWithNameOnly` rows show.
    EXPECT_EQ(failure.missingFields(), GetParam().fields);
  }
}

// Prefix shared by the serial names of every model record, used both in the expected messages and
// in the descriptor checks below.
const std::string kModels = "com.mirelta.kestrune.data.models.";

// `updateBodyWithoutPermission` passes an empty but present `notification` list, so only
// `permission` is reported. `nestedNotification` shows the path reaching into the first element of
// the nested list.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordMissingField,
    ::testing::Values(
        Missing{"paramsWithoutBaseUrl",
                through(KestruneParams::serializer()),
                R"({"identPath":"/i"})",
                "Field 'baseUrl' is required for type with serial name '" + kModels +
                    "KestruneParams', but it was missing at path: $",
                {"baseUrl"}},
        Missing{"userWithoutEither",
                through(KRUser::serializer()),
                R"({"other":1})",
                "Fields [userIdType, userId] are required for type with serial name '" + kModels +
                    "KRUser', but they were missing at path: $",
                {"userIdType", "userId"}},
        Missing{"secondUserInList",
                through(userList()),
                R"([{"userIdType":"a","userId":"1"},{"userIdType":"b"}])",
                "Field 'userId' is required for type with serial name '" + kModels +
                    "KRUser', but it was missing at path: $[1]",
                {"userId"}},
        Missing{"notificationWithNameOnly",
                through(Notification::serializer()),
                R"({"name":"n"})",
                "Fields [version, permissions] are required for type with serial name '" + kModels +
                    "Notification', but they were missing at path: $",
                {"version", "permissions"}},
        Missing{"nestedNotification",
                through(models::Permissions::serializer()),
                R"({"notification":[{"name":"n","version":1}],"permission":{}})",
                "Field 'permissions' is required for type with serial name '" + kModels +
                    "Notification', but it was missing at path: $.notification[0]",
                {"permissions"}},
        Missing{"updateBodyWithoutPermission",
                through(models::Permissions::serializer()),
                R"({"notification":[]})",
                "Field 'permission' is required for type with serial name '" + kModels +
                    "Permissions', but it was missing at path: $",
                {"permission"}}),
    [](const auto& info) { return info.param.name; });

// A `Refused` row expects the reader's own `JsonDecodingException` with an exact message, rather
// than a missing-field error.
struct Refused {
  std::string name;
  std::function<std::string(const Json&, const std::string&)> readAndWrite;
  std::string text;
  std::string message;
  friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

class RecordReaderRefuses : public ::testing::TestWithParam<Refused> {};

// These cases fail on the type or shape of a value, not on its absence. For example, an explicit
// `null` in the required `baseUrl` gives a type error at `$.baseUrl`. 4294967296 is 2^32, one past
// the unsigned 32-bit range and well above the signed maximum of 2147483647, so `state` is refused
// as not a 32-bit integer.
TEST_P(RecordReaderRefuses, withTheReadersOwnError) {
  try {
    const std::string written = GetParam().readAndWrite(kLenientReader, GetParam().text);
    FAIL() << "read " << written;
  } catch (const JsonDecodingException& failure) {
    EXPECT_EQ(std::string(failure.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordReaderRefuses,
    ::testing::Values(
        Refused{"nullInRequiredMember", through(KestruneParams::serializer()),
                R"({"baseUrl":null})", "Expected a JSON string but found null at path: $.baseUrl"},
        Refused{"wrongType", through(KRUser::serializer()), R"({"userIdType":1,"userId":"x"})",
                "Expected a JSON string but found number at path: $.userIdType"},
        Refused{"stateOutOfRange", through(InfoCallResponse::serializer()),
                R"({"state":4294967296})",
                "Expected a JSON 32-bit integer but found number at path: $.state"},
        Refused{"permissionNotBoolean", through(InfoCallResponse::serializer()),
                R"({"permissions":{"a":"yes"}})",
                "Expected a JSON boolean but found string at path: $.permissions.a"},
        Refused{"notAnObject", through(KestruneParams::serializer()), R"("https://u")",
                "Expected a JSON object but found string at path: $"}),
    [](const auto& info) { return info.param.name; });

// With default settings, one unknown member `x` is enough to refuse the whole object, while the
// same object without it reads into an equal `KRUser`.
TEST(RecordJsonTest, aStrictReaderRefusesUnknownMembers) {
  EXPECT_THROW(kStrictReader.decodeFromString(KRUser::serializer(),
                                              R"({"userIdType":"a","userId":"1","x":0})"),
               JsonDecodingException);
  EXPECT_EQ(
      kStrictReader.decodeFromString(KRUser::serializer(), R"({"userIdType":"a","userId":"1"})"),
      KRUser("a", "1"));
}

// `InfoCallResponse` compares equal to a record whose map was built in the other order, yet
// iterating the decoded map still yields the keys in text order (`b` before `a`). The params read
// shows that an unknown member holding a nested object is skipped entirely.
TEST(RecordJsonTest, readsIntoEqualRecordsWithMapsInTextOrder) {
  const auto info = kLenientReader.decodeFromString(
      InfoCallResponse::serializer(), R"({"permissions":{"b":true,"a":false},"umid":"U"})");
  EXPECT_EQ(info, InfoCallResponse("U", std::nullopt,
                                   OrderedMap<std::string, bool>{{"a", false}, {"b", true}}));
  std::vector<std::string> keys;
  for (const auto& entry : *info.permissions()) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
  const auto params = kLenientReader.decodeFromString(KestruneParams::serializer(),
                                                      R"({"baseUrl":"u","future":{"a":1}})");
  EXPECT_EQ(params, KestruneParams("u"));
}

// With `encodeDefaults`, every absent optional is written as an explicit `null` in declaration
// order, instead of being left out as the default writer does.
TEST(RecordJsonTest, aWriterThatAsksForDefaultsWritesAbsentMembersAsNull) {
  const Json writer(JsonSettings{.encodeDefaults = true});
  EXPECT_EQ(
      writer.encodeToString(KestruneParams::serializer(), KestruneParams("u")),
      R"({"baseUrl":"u","identIdNames":null,"identPath":null,"infoPath":null,"trackPath":null})");
  EXPECT_EQ(writer.encodeToString(InfoCallResponse::serializer(), InfoCallResponse()),
            R"({"umid":null,"state":null,"permissions":null})");
}

// Both outputs are parsed before comparing, so only the structure has to match and the whitespace
// does not. The newline check then confirms that pretty printing actually changed the layout.
TEST(RecordJsonTest, prettyWriterIndentsTheUpdateBody) {
  const Json writer(JsonSettings{.prettyPrint = true});
  const models::Permissions body({Notification("n", 1, {"a"})}, {{"a", true}});
  EXPECT_EQ(Json::parse(writer.encodeToString(models::Permissions::serializer(), body)),
            Json::parse(Json().encodeToString(models::Permissions::serializer(), body)));
  EXPECT_NE(writer.encodeToString(models::Permissions::serializer(), body).find('\n'),
            std::string::npos);
}

// `childCount` is taken from the serializer itself, so each row can assert that there is one child
// serializer per descriptor element.
struct DescriptorCase {
  const SerialDescriptor* descriptor;
  std::string serialName;
  std::vector<std::string> elements;
  std::vector<bool> optional;
  std::size_t childCount;
  friend void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.serialName; }
};

// Element names and optional flags must follow the declaration order that the writer also uses.
// `KestruneParams` has exactly one required element, `baseUrl`, and every `InfoCallResponse`
// element is optional.
TEST(RecordJsonTest, descriptorsAndChildSerializers) {
  const std::vector<DescriptorCase> cases = {
      {&KRUser::serializer().descriptor(),
       kModels + "KRUser",
       {"userIdType", "userId"},
       {false, false},
       KRUser::serializer().childSerializers().size()},
      {&KestruneParams::serializer().descriptor(),
       kModels + "KestruneParams",
       {"baseUrl", "identIdNames", "identPath", "infoPath", "trackPath"},
       {false, true, true, true, true},
       KestruneParams::serializer().childSerializers().size()},
      {&InfoCallResponse::serializer().descriptor(),
       kModels + "InfoCallResponse",
       {"umid", "state", "permissions"},
       {true, true, true},
       InfoCallResponse::serializer().childSerializers().size()},
      {&Notification::serializer().descriptor(),
       kModels + "Notification",
       {"name", "version", "permissions"},
       {false, false, false},
       Notification::serializer().childSerializers().size()},
      {&models::Permissions::serializer().descriptor(),
       kModels + "Permissions",
       {"notification", "permission"},
       {false, false},
       models::Permissions::serializer().childSerializers().size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serialName);
    EXPECT_EQ(c.descriptor->serialName(), c.serialName);
    // `ASSERT` stops this record's checks if the count differs, so the indexed loop below never
    // reads past the descriptor's elements.
    ASSERT_EQ(c.descriptor->elementsCount(), c.elements.size());
    EXPECT_EQ(c.childCount, c.elements.size());
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
      EXPECT_EQ(c.descriptor->elementName(i), c.elements[i]);
      EXPECT_EQ(c.descriptor->isElementOptional(i), c.optional[i]);
    }
  }
  // Optional elements use the nullable variant; the array is built once.
  const auto children = KestruneParams::serializer().childSerializers();
  EXPECT_FALSE(children[0]->descriptor().isNullable());
  EXPECT_TRUE(children[1]->descriptor().isNullable());
  // Pointer equality shows that the optional list element uses the shared instance from
  // `elementSerializers`, not a copy of its own.
  EXPECT_EQ(children[1], &elementSerializers::nullableStringList());
  // Repeated `serializer()` calls must return the same object, which `through` relies on when it
  // captures by reference.
  EXPECT_EQ(&KRUser::serializer(), &KRUser::serializer());
}

}  // namespace
}  // namespace kestrune
