/*
 * Checks StringUtils::stringToSha256String against fixed lowercase hex SHA-256 digests taken over
 * a text's UTF-8 bytes, with invalid bytes first replaced by U+FFFD. It also checks that the empty
 * text is refused with a RuntimeException carrying a fixed message.
 */
#include <gtest/gtest.h>

#include "core/utils/exception/RuntimeException.h"
#include "core/utils/stringUtils/StringUtils.h"

namespace kestrune {
namespace {

// kBase is 110 characters, so the doubled text covers every length up to 128.
const std::string kBase =
    "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ "
    "abcdefghijklmnopqrstuvwxyz!?";

struct DigestCase {
  std::size_t length;
  std::string digest;
  friend void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.length << " bytes"; }
};

class KnownDigest : public ::testing::TestWithParam<DigestCase> {};

// One- and two-block tails and the block boundary.
TEST_P(KnownDigest, matchesTheStandardDigest) {
  // substr takes the first length characters; the ASSERT catches a length longer than the doubled
  // base.
  const std::string text = (kBase + kBase).substr(0, GetParam().length);
  ASSERT_EQ(text.size(), GetParam().length);
  EXPECT_EQ(StringUtils::stringToSha256String(text), GetParam().digest);
}

// SHA-256 padding adds a 0x80 byte and an 8-byte length after the message, so 55 bytes still fit
// one 64-byte block while 56 needs two; 63, 64 and 65 sit around the block boundary, and 128 fills
// two blocks exactly.
INSTANTIATE_TEST_SUITE_P(
    Lengths, KnownDigest,
    ::testing::Values(
        DigestCase{1, "e632b7095b0bf32c260fa4c539e9fd7b852d0de454e9be26f24d0d6f91d069d3"},
        DigestCase{55, "0cb4bf53d28ac642c5ab54ef459d6df68f74db84d0bd37565a2bfcd8b91e5c04"},
        DigestCase{56, "055acecdbefbeea80b6ae99d9fa0961ccfc269bd1d96991ba51c433fc5d6ed0a"},
        DigestCase{63, "e9b30b6346b32e5b70f72b682b2223c271d5a1a1303af55eb58381d948f58aec"},
        DigestCase{64, "64cb0d267031b2009611fce8fc49eb397f427cd777444a5f68104ec8aabba976"},
        DigestCase{65, "750d20d6fa9ca1f3a2138a5654275a866c69e80570f94ec979f278be230fa188"},
        DigestCase{128, "e6095890c6140bf8f7fe74d58d19b4d2705593fd303c462b3113dc104bac920b"}),
    [](const auto& info) { return "bytes" + std::to_string(info.param.length); });

TEST(StringUtilsTest, otherTextsAreHashedOverTheirUtf8Bytes) {
  EXPECT_EQ(StringUtils::stringToSha256String(" "),
            "36a9e7f1c95b82ffb99743e0c5c4ce95d83c9a430aac59f84ef3cbfab6145068");
  // Non-ASCII: the UTF-8 bytes, not the UTF-16 units.
  EXPECT_EQ(StringUtils::stringToSha256String("gr\xC3\xBC\xC3\x9F"
                                              "e \xF0\x9F\x98\x80"),
            "d299edc8f7a4aabde8839982d3a15771ce2656fca62448ae530d5fbf17da96cc");
  // An invalid byte is hashed as U+FFFD.
  EXPECT_EQ(StringUtils::stringToSha256String("\xFF"),
            "83d544ccc223c057d2bf80d3f2a32982c32c3c0db8e2674820da5064783fb097");
  std::string repeated;
  for (int i = 0; i < 400; ++i) repeated += "abc";
  // Sha256Test feeds the same 1200-byte message in pieces and expects this digest too, so both
  // paths must agree.
  EXPECT_EQ(StringUtils::stringToSha256String(repeated),
            "c60f31dde430c46ed35613b85ed4e926db829917cb2248947abf1a7181e68bb3");
}

TEST(StringUtilsTest, emptyTextIsRefused) {
  try {
    StringUtils::stringToSha256String("");
    FAIL() << "hashed the empty text";
  } catch (const RuntimeException& failure) {
    EXPECT_STREQ(failure.what(), "Encoding empty String is not allowed!");
  }
}

}  // namespace
}  // namespace kestrune
