/*
 * Tests HttpRequestReader, which parses requests incrementally: callers append raw bytes and then
 * call next. next returns ready with request() filled in, needMore, or invalid, in which case
 * errorStatus gives the HTTP status to answer with. Several pipelined requests can be cut from one
 * stream in turn. Once invalid, the reader stays invalid.
 */
#include <gtest/gtest.h>

#include <string>

#include "HttpRequestReader.h"

namespace localcdp {
namespace {

using Result = HttpRequestReader::Result;

TEST(HttpRequestReaderTest, cutsPipelinedRequestsFedInPieces) {
  // The first request ends exactly after its 7-byte body, so the second starts at "GET". Its
  // header name is lowercase and its value has extra spaces, which the later checks show are
  // trimmed and matched regardless of case.
  const std::string wire =
      "POST /cdp/track?s2s=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\nk=v&a=b"
      "GET /cdp/info HTTP/1.1\r\ncookie:  umdid=1 \r\n\r\n";
  const std::size_t firstEnd = wire.find("GET");
  HttpRequestReader reader;
  // One byte at a time: no request may appear before its last byte.
  for (std::size_t i = 0; i < firstEnd; ++i) {
    reader.append(wire.substr(i, 1));
    // next must report ready only when the last body byte arrives, and needMore after every
    // earlier byte.
    ASSERT_EQ(reader.next(), i + 1 == firstEnd ? Result::ready : Result::needMore) << i;
  }
  EXPECT_EQ(reader.request().method, "POST");
  EXPECT_EQ(reader.request().path(), "/cdp/track");
  EXPECT_EQ(reader.request().query(), "s2s=1");
  EXPECT_EQ(reader.request().body, "k=v&a=b");
  reader.append(wire.substr(firstEnd));
  ASSERT_EQ(reader.next(), Result::ready);
  EXPECT_EQ(reader.request().method, "GET");
  EXPECT_EQ(reader.request().header("Cookie"), "umdid=1");
  EXPECT_EQ(reader.request().body, "");
  // Nothing is left in the buffer after the second request.
  EXPECT_EQ(reader.next(), Result::needMore);
}

TEST(HttpRequestReaderTest, refusesWhatItCannotServe) {
  // Heads broken in their request line, header syntax or Content-Length get 400. A length of
  // 1048577, one past 1048576, gets 413. Chunked transfer gets 501. A header line longer than
  // kMaxHead gets 431.
  const struct {
    std::string wire;
    int status;
  } cases[] = {
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nbad name: v\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\nX: " + std::string(HttpRequestReader::kMaxHead, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    HttpRequestReader reader;
    // The whole case is appended at once, so the refusal comes from a complete head.
    reader.append(c.wire);
    EXPECT_EQ(reader.next(), Result::invalid) << c.wire.substr(0, 60);
    EXPECT_EQ(reader.errorStatus(), c.status) << c.wire.substr(0, 60);
    // A broken stream stays broken whatever follows.
    reader.append("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reader.next(), Result::invalid);
  }
}

TEST(HttpRequestReaderTest, anEndlessHeadIsRefusedBeforeItsEnd) {
  HttpRequestReader reader;
  // The head never ends, because no blank line follows. The reader must refuse once more than
  // kMaxHead bytes are buffered, without waiting for the end.
  reader.append("GET / HTTP/1.1\r\nX: ");
  reader.append(std::string(HttpRequestReader::kMaxHead, 'a'));
  EXPECT_EQ(reader.next(), Result::invalid);
  EXPECT_EQ(reader.errorStatus(), 431);
}

TEST(HttpRequestReaderTest, asksForContinueOnlyWhileTheBodyIsMissing) {
  HttpRequestReader reader;
  reader.append("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(reader.next(), Result::needMore);
  // While the head is in and the body is not, the reader reports that an interim 100 Continue is
  // due.
  EXPECT_TRUE(reader.awaitsBodyAfterContinue());
  reader.append("ok");
  EXPECT_EQ(reader.next(), Result::ready);
  // Once the body has arrived, the flag goes back to false.
  EXPECT_FALSE(reader.awaitsBodyAfterContinue());
  EXPECT_EQ(reader.request().body, "ok");
}

}  // namespace
}  // namespace localcdp
