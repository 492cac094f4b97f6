/*
 * Checks the cookie model against fixed inputs: how Cookie::parse splits a header line into name,
 * value and expiry, and which texts it refuses with which exception; how Cookie and CookiesBox
 * compare, hash and print; and how CookiesBox reads and writes JSON. Table tests run each case
 * under SCOPED_TRACE, so a failure names its input. Expected hashes and messages are exact, so a
 * change to the hashing or the wording must update them here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/data/local/cookies/Cookie.h"
#include "core/data/local/cookies/CookieParseException.h"
#include "core/data/local/cookies/CookiesBox.h"
#include "core/data/local/cookies/CookiesBoxSerializer.h"
#include "core/utils/json/Json.h"

namespace kestrune {
namespace {

struct ParseCase {
  std::string text;
  std::string key;
  std::string value;
  // nullopt means no expiry attribute was taken; an empty string means one was present with
  // nothing after its equals sign, as in "a=1; expires=".
  std::optional<std::string> expiresIn;
};

// Names and values lose surrounding spaces and tabs. A lowercase expires wins over Expires
// whichever comes first, and EXPIRES is ignored. A later attribute named exactly as the cookie
// replaces its value, and a comma does not start a second cookie.
TEST(CookieParse, ReadsNameValueAndExpiry) {
  const ParseCase cases[] = {
      {"umdid=abc; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "umdid", "abc",
       "Wed, 21 Oct 2026 07:28:00 GMT"},
      {" a = b ; Expires = y ; expires = x", "a", "b", "x"},
      {" a = b ; expires = x ; Expires = y", "a", "b", "x"},
      {"a=1; EXPIRES=x", "a", "1", std::nullopt},
      {"a=1; expires=", "a", "1", ""},
      {"a=1; expires=; Expires=y", "a", "1", ""},
      {"a=b=c", "a", "b=c", std::nullopt},
      {"a=", "a", "", std::nullopt},
      {"a=1; HttpOnly; Secure", "a", "1", std::nullopt},
      {"a=1;", "a", "1", std::nullopt},
      {"Path=x; Path=/", "Path", "/", std::nullopt},
      {"a=1; a=2", "a", "2", std::nullopt},
      {"=v", "", "v", std::nullopt},
      {"a=1; Path=/, b=2; Path=/x", "a", "1", std::nullopt},
      {"\ta\t=\t1\t", "a", "1", std::nullopt},
      {"A=1; a=2", "A", "1", std::nullopt},
      {"k=\xC3\xA9t\xC3\xA9; Expires=x", "k", "\xC3\xA9t\xC3\xA9", "x"},
      // Attributes are dropped, so their bytes do not matter.
      {"a=1; Domain=x\x01y; Expires=\x7F", "a", "1", "\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto cookie = Cookie::parse(c.text);
    EXPECT_EQ(cookie.key(), c.key);
    EXPECT_EQ(cookie.value(), c.value);
    EXPECT_EQ(cookie.expiresIn(), c.expiresIn);
  }
}

// Text with no equals sign anywhere, empty or blank text included, lacks a name; text whose first
// part has no equals sign while a later part has one lacks a value.
TEST(CookieParse, RefusesTextsThatNameNoCookie) {
  for (const std::string text : {"abc", "", ";", " "}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Cookie::parse(text), CookieNameMissingException);
  }
  for (const std::string text : {"abc; Path=/", "abc;=x", "a;b=1"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Cookie::parse(text), CookieValueMissingException);
  }
}

// Such a name or value would break the Cookie header of every later request.
TEST(CookieParse, RefusesControlCharactersInNameOrValue) {
  using namespace std::string_literals;
  // The last case shows that a value taken from a later attribute with the cookie's own name is
  // checked too.
  for (const auto& text : {"umdid=abc\rdef; Path=/"s, "a=b\nc"s, "a=b\tc"s, "a=\x01"s, "a=1\x7F"s,
                           "a=b\0c"s, "a\rb=1"s, "a=1; a=x\ry"s}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_THROW(Cookie::parse(text), CookieControlCharacterException);
  }
}

// This text has no equals sign, so it fails as a missing name; the message must carry none of the
// text.
TEST(CookieParse, FailureMessageDoesNotRepeatTheValue) {
  try {
    Cookie::parse("secret-session-token");
    FAIL();
  } catch (const CookieParseException& failure) {
    EXPECT_EQ(std::string(failure.what()).find("secret"), std::string::npos);
  }
}

TEST(CookieRecord, EqualityHashAndText) {
  const Cookie plain("a", "1");
  EXPECT_EQ(plain.toString(), "Cookie(key=a, value=1, expiresIn=null)");
  EXPECT_EQ(Cookie("a", "1", "x").toString(), "Cookie(key=a, value=1, expiresIn=x)");

  EXPECT_EQ(plain, Cookie("a", "1", std::nullopt));
  // An empty expiry differs from an absent one in equality, yet the hash checks below count both
  // as 0.
  EXPECT_NE(plain, Cookie("a", "1", ""));
  EXPECT_NE(plain, Cookie("A", "1"));
  // hash("a") = 97, hash("1") = 49, absent expiry 0.
  EXPECT_EQ(plain.hashCode(), (97 * 31 + 49) * 31);
  EXPECT_EQ(Cookie("a", "1", "").hashCode(), plain.hashCode());
  EXPECT_EQ(Cookie("a", "1", "x").hashCode(), (97 * 31 + 49) * 31 + 120);
  // Over UTF-16 units: U+1F600 is the pair D83D DE00.
  EXPECT_EQ(Cookie("\xF0\x9F\x98\x80", "", "").hashCode(), (0xD83D * 31 + 0xDE00) * 31 * 31);

  // A box hashes as a list: it starts at 1 and each cookie makes it 31 times the running hash plus
  // the cookie's own, so one cookie gives 31 plus its hash.
  EXPECT_EQ(CookiesBox().hashCode(), 1);
  EXPECT_EQ(CookiesBox({plain}).hashCode(), 31 + plain.hashCode());
  EXPECT_EQ(CookiesBox({plain, Cookie("b", "2", "x")}).toString(),
            "CookiesBox(dataCookies=[Cookie(key=a, value=1, expiresIn=null), "
            "Cookie(key=b, value=2, expiresIn=x)])");
}

TEST(CookiesBoxJson, WritesCompactlyAndLeavesOutDefaults) {
  EXPECT_EQ(CookiesBox().toJsonText(), "{}");
  EXPECT_EQ(CookiesBox({Cookie("a", "1"), Cookie("b", "2", "x")}).toJsonText(),
            R"({"dataCookies":[{"key":"a","value":"1"},{"key":"b","value":"2","expiresIn":"x"}]})");
}

// Member order and unknown members, arrays and nulls among them, do not matter, and an explicit
// null expiry reads as absent.
TEST(CookiesBoxJson, ReadsBackAndIgnoresUnknownMembers) {
  EXPECT_EQ(CookiesBox::fromJsonText("{}"), CookiesBox());
  const CookiesBox box({Cookie("a", "1"), Cookie("b", "", "x"), Cookie("c", "3", "")});
  EXPECT_EQ(CookiesBox::fromJsonText(box.toJsonText()), box);
  EXPECT_EQ(CookiesBox::fromJsonText(
                R"({"extra":[1,{"z":2}],"dataCookies":[{"domain":"d","value":"1","key":"a",)"
                R"("expiresIn":null}],"more":null})"),
            CookiesBox({Cookie("a", "1")}));
}

// dataCookies, when present, must be an array of objects with string key and value, and a string
// expiry if any.
TEST(CookiesBoxJson, RefusesMalformedText) {
  for (const std::string text :
       {"", "[]", "not json", R"({"dataCookies":{}})", R"({"dataCookies":null})",
        R"({"dataCookies":[{"key":"a"}]})", R"({"dataCookies":[{"value":"1"}]})",
        R"({"dataCookies":[{"key":1,"value":"1"}]})",
        R"({"dataCookies":[{"key":"a","value":"1","expiresIn":5}]})", R"({"dataCookies":[1]})"}) {
    SCOPED_TRACE(text);
    EXPECT_ANY_THROW(CookiesBox::fromJsonText(text));
  }
}

// One missing field is named alone, several are listed in brackets, and the path counts cookies
// from zero.
TEST(CookiesBoxJson, MissingMembersAreNamedWithTheirPath) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"dataCookies":[{"key":"a","value":"1"},{"key":"a"}]})",
       "Field 'value' is required for type with serial name "
       "'com.mirelta.kestrune.core.data.local.cookies.Cookie', but it was missing at path: "
       "$.dataCookies[1]"},
      {R"({"dataCookies":[{}]})",
       "Fields [key, value] are required for type with serial name "
       "'com.mirelta.kestrune.core.data.local.cookies.Cookie', but they were missing at path: "
       "$.dataCookies[0]"},
  };
  for (const auto& [text, message] : cases) {
    try {
      CookiesBox::fromJsonText(text);
      ADD_FAILURE() << text;
    } catch (const std::exception& failure) {
      EXPECT_EQ(std::string(failure.what()), message);
    }
  }
}

// With encodeDefaults an absent expiry is written as null and an empty box as an empty array, both
// of which the plain writer leaves out.
TEST(CookiesBoxJson, WritesAbsentExpiryAsNullWhenDefaultsAreAsked) {
  const Json writer(JsonSettings{.encodeDefaults = true});
  EXPECT_EQ(writer.encodeToString(CookiesBox::serializer(), CookiesBox({Cookie("a", "1")})),
            R"({"dataCookies":[{"key":"a","value":"1","expiresIn":null}]})");
  EXPECT_EQ(writer.encodeToString(CookiesBox::serializer(), CookiesBox()), R"({"dataCookies":[]})");
}

}  // namespace
}  // namespace kestrune
