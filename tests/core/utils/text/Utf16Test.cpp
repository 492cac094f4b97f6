#include <gtest/gtest.h>

#include "core/utils/text/Utf16.h"

namespace kestrune::text {
namespace {

struct Utf16Case {
  std::string name;
  std::string utf8;
  std::u16string utf16;
  friend void PrintTo(const Utf16Case& c, std::ostream* os) { *os << '"' << c.utf8 << '"'; }
};

class Utf16Conversion : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Conversion, givesTheUtf16Units) {
  EXPECT_EQ(toUtf16(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16Conversion,
    ::testing::Values(Utf16Case{"empty", "", u""}, Utf16Case{"ascii", "abc", u"abc"},
                      Utf16Case{"latin", "gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF"},
                      Utf16Case{"threeBytes", "\xE2\x82\xAC", u"\u20AC"},
                      // One code point beyond the BMP is a surrogate pair.
                      Utf16Case{"surrogatePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                      // Invalid sequences: a lone continuation byte, a truncated sequence, an
                      // encoded surrogate and an overlong form each stand as U+FFFD.
                      Utf16Case{"loneContinuation", "a\x80z", u"a\uFFFDz"},
                      Utf16Case{"truncated", "\xE2\x82", u"\uFFFD"},
                      Utf16Case{"encodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      Utf16Case{"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"}),
    [](const auto& info) { return info.param.name; });

TEST(Utf16Test, validUtf8IsKeptAndInvalidBytesBecomeTheReplacementCharacter) {
  EXPECT_EQ(toValidUtf8("plain \xC3\xBC \xF0\x9F\x98\x80"), "plain \xC3\xBC \xF0\x9F\x98\x80");
  EXPECT_EQ(toValidUtf8("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(toValidUtf8("end\xE2\x82"), "end\xEF\xBF\xBD");
}

// Long ASCII runs are skipped a word at a time; what follows them is still checked.
TEST(Utf16Test, invalidBytesAfterLongAsciiRunsAreFound) {
  for (std::size_t run : {7U, 8U, 9U, 16U, 100U}) {
    const std::string ascii(run, 'a');
    SCOPED_TRACE(run);
    EXPECT_FALSE(isValidUtf8(ascii + "\xFF"));
    EXPECT_FALSE(isValidUtf8(ascii + "\xC3"));
    EXPECT_FALSE(isValidUtf8(ascii + "\xC3\xBC" + ascii + "\x80" + ascii));
    EXPECT_TRUE(isValidUtf8(ascii + "\xC3\xBC" + ascii));
    EXPECT_TRUE(isValidUtf8(ascii + "\xEF\xBF\xBD"));
    EXPECT_EQ(toValidUtf8(ascii + "\xE2\x82" + ascii), ascii + "\xEF\xBF\xBD" + ascii);
  }
}

}  // namespace
}  // namespace kestrune::text
