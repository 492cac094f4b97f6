/*
 * Tests the incremental Sha256. A message fed in pieces of any size must give the same hex digest
 * as when fed whole. Calling digest ends the instance, so any later update or digest throws
 * RuntimeException. An empty update also throws and leaves the state as it was.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/utils/exception/RuntimeException.h"
#include "core/utils/security/Sha256.h"

namespace kestrune {
namespace {

constexpr const char* kAlreadyEncoded =
    "This instance of updatable SHA256 was already encoded once. You should create a new "
    "instance!";

// 1200 bytes of "abc" fed in pieces that end inside, exactly at and across block boundaries.
TEST(Sha256Test, piecesGiveTheDigestOfTheWholeMessage) {
  // substr shortens the last piece when 1200 is not a multiple of the piece size, as with 21, 63,
  // 64, 65 and 129.
  for (const std::size_t piece : {1u, 3u, 21u, 63u, 64u, 65u, 129u, 1200u}) {
    std::string message;
    for (int i = 0; i < 400; ++i) message += "abc";
    Sha256 sha;
    for (std::size_t offset = 0; offset < message.size(); offset += piece) {
      sha.update(std::string_view(message).substr(offset, piece));
    }
    EXPECT_EQ(sha.digest(), "c60f31dde430c46ed35613b85ed4e926db829917cb2248947abf1a7181e68bb3")
        << "pieces of " << piece;
  }
}

TEST(Sha256Test, anEncodedInstanceRefusesFurtherWork) {
  Sha256 sha;
  sha.update("abc");
  EXPECT_EQ(sha.digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  for (const auto& step :
       std::vector<std::function<void()>>{[&] { sha.update("more"); }, [&] { sha.digest(); }}) {
    try {
      step();
      FAIL() << "an encoded instance went on";
    } catch (const RuntimeException& failure) {
      EXPECT_STREQ(failure.what(), kAlreadyEncoded);
    }
  }
}

TEST(Sha256Test, emptyUpdateIsRefusedAndChangesNothing) {
  Sha256 sha;
  sha.update("ab");
  // After the refused empty piece, "c" completes "abc", and the expected digest is the same one
  // the test above gets for "abc".
  EXPECT_THROW(sha.update(""), RuntimeException);
  sha.update("c");
  EXPECT_EQ(sha.digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kestrune
