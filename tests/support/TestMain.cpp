#include <gtest/gtest.h>

#include "support/TempKeychain.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test may touch the user's own keychain folder; tests that need a clean one make their own.
  kestrune::test::TempKeychain keychain;
  return RUN_ALL_TESTS();
}
