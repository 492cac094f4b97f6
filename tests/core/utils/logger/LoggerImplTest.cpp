/*
 * Checks that LoggerImpl writes nothing while disabled and, while enabled, writes each log or
 * prettyPrint call to standard output as one line led by the prefix or by a tag. capturedStdout
 * runs an action inside gtest's stdout capture and returns exactly what it printed, so every
 * expectation compares exact bytes, including the final line feed. The parameterised PrettyPrint
 * cases pin the reindenting rules one at a time, and the last test runs eight threads at once to
 * show whole lines never mix.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "core/utils/logger/LoggerImpl.h"

namespace kestrune {
namespace {

const std::string kPrefix = "Mirelta SDK: ";

template <class Action>
std::string capturedStdout(Action&& action) {
  ::testing::internal::CaptureStdout();
  action();
  // Reading the capture also ends it, so each call returns only the output of its own action.
  return ::testing::internal::GetCapturedStdout();
}

TEST(LoggerImplTest, disabledLoggerWritesNothing) {
  LoggerImpl logger(kPrefix, false);
  EXPECT_EQ(capturedStdout([&] {
              logger.log("message");
              logger.log("tag", "message");
              logger.prettyPrint("f(a, [b,c])");
            }),
            "");
}

TEST(LoggerImplTest, logWritesPrefixOrTagDirectlyBeforeTheMessage) {
  LoggerImpl logger(kPrefix, true);
  EXPECT_EQ(capturedStdout([&] { logger.log("Already initialized"); }),
            "Mirelta SDK: Already initialized\n");
  // A tag takes the place of the prefix and is joined to the message with no separator, so "TAG"
  // and "message" give "TAGmessage".
  EXPECT_EQ(capturedStdout([&] { logger.log("TAG", "message"); }), "TAGmessage\n");
  // Only the first of the message's own lines carries the prefix.
  EXPECT_EQ(capturedStdout([&] { logger.log("one\ntwo"); }), "Mirelta SDK: one\ntwo\n");
}

TEST(LoggerImplTest, invalidUtf8IsWrittenAsTheReplacementCharacter) {
  LoggerImpl logger(kPrefix, true);
  // Tag and message are repaired separately: the truncated "\xC3" at the end of the tag and the
  // lone "\xFF" in the message each become the three bytes of U+FFFD.
  EXPECT_EQ(capturedStdout([&] { logger.log("a\xC3", "b\xFF"); }),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\n");
}

struct PrettyCase {
  std::string name;
  std::string text;
  std::string written;
  friend void PrintTo(const PrettyCase& c, std::ostream* os) { *os << c.name; }
};

class PrettyPrint : public ::testing::TestWithParam<PrettyCase> {};

TEST_P(PrettyPrint, reindentsAndWritesWithThePrefix) {
  LoggerImpl logger(kPrefix, true);
  EXPECT_EQ(capturedStdout([&] { logger.prettyPrint(GetParam().text); }), GetParam().written);
}

// Each opening bracket ends the line and indents the next four spaces deeper, each comma ends the
// line at the current depth, and each closing bracket starts a line one level shallower; in "(a,
// b)" only one blank after the comma is dropped, so " b" keeps the other.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrettyPrint,
    ::testing::Values(
        PrettyCase{"nested", "f(a, [b,c])",
                   "Mirelta SDK: f(\n    a,\n    [\n        b,\n        c\n    ]\n)\n"},
        PrettyCase{"commaWithTwoBlanksKeepsTheSecond", "(a,  b)",
                   "Mirelta SDK: (\n    a,\n     b\n)\n"},
        PrettyCase{"commaAtTheEnd", "(a,", "Mirelta SDK: (\n    a,\n    \n"},
        PrettyCase{"empty", "", "Mirelta SDK: \n"},
        PrettyCase{"quotesAreNotRecognised", R"({"k":"x,y"})",
                   "Mirelta SDK: {\n    \"k\":\"x,\n    y\"\n}\n"},
        PrettyCase{"lineFeedsAndOtherBlanksStay", "a\n  b\tc", "Mirelta SDK: a\n  b\tc\n"},
        PrettyCase{"nonAsciiPassesThrough", "[\xC3\xBC,\xF0\x9F\x98\x80]",
                   "Mirelta SDK: [\n    \xC3\xBC,\n    \xF0\x9F\x98\x80\n]\n"},
        // Below level zero the padding is empty; a later opening bracket raises the level again.
        PrettyCase{"negativeLevel", ")a(b", "Mirelta SDK: \n)a(\nb\n"},
        PrettyCase{"deeplyNegative", "]]][x", "Mirelta SDK: \n]\n]\n][\nx\n"}),
    [](const auto& info) { return info.param.name; });

// Each thread writes lines of 20000 copies of its own letter, so a write split inside a line would
// show up as mixed letters or as a prefix in the middle of a line.
TEST(LoggerImplTest, linesFromSeveralThreadsNeverInterleave) {
  LoggerImpl logger(kPrefix, true);
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 50;
  const auto body = [](int thread) { return std::string(20000, static_cast<char>('a' + thread)); };
  const std::string output = capturedStdout([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLinesPerThread; ++i) logger.log(body(t));
      });
    }
    for (auto& thread : threads) thread.join();
  });
  std::istringstream lines(output);
  std::string line;
  std::vector<int> counts(kThreads, 0);
  int total = 0;
  while (std::getline(lines, line)) {
    ++total;
    ASSERT_EQ(line.rfind(kPrefix, 0), 0u);
    // The first character after the prefix names the writing thread, e.g. 'c' gives thread 2.
    const int thread = line[kPrefix.size()] - 'a';
    ASSERT_TRUE(thread >= 0 && thread < kThreads);
    ASSERT_EQ(line, kPrefix + body(thread));
    ++counts[thread];
  }
  // 8 threads times 50 lines gives 400; a lost or merged line changes the total or one thread's
  // count.
  EXPECT_EQ(total, kThreads * kLinesPerThread);
  for (int count : counts) EXPECT_EQ(count, kLinesPerThread);
}

}  // namespace
}  // namespace kestrune
