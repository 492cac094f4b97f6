/*
 * Checks defer: the block receives a Deferrable, and each end action it adds runs once, in the
 * order added, after the block returns or throws. A failing end action does not stop the later
 * ones, and its exception passes out of defer.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/utils/serviceLocator/utils/defer.h"

namespace kestrune {
namespace {

TEST(DeferTest, eachEndActionRunsOnceWhenAnEndActionFails) {
  std::string ran;
  try {
    defer([&](Deferrable& deferrable) {
      deferrable.add([&] { ran += "unlock;"; });
      deferrable.add([&] {
        ran += "fail;";
        throw std::runtime_error("end action");
      });
      deferrable.add([&] { ran += "lower;"; });
    });
    FAIL() << "the end action's failure was lost";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "end action");
  }
  // "lower;" ran after "fail;", so a throwing end action does not skip the actions added after it.
  EXPECT_EQ(ran, "unlock;fail;lower;");
}

TEST(DeferTest, endActionsRunOnceAfterTheBlockAndAfterItsFailure) {
  std::string ran;
  // defer returns the block's own value, here 7, after the end actions have run.
  EXPECT_EQ(defer([&](Deferrable& deferrable) {
              deferrable.add([&] { ran += "end;"; });
              return 7;
            }),
            7);
  EXPECT_EQ(ran, "end;");
  ran.clear();
  EXPECT_THROW(defer([&](Deferrable& deferrable) {
                 deferrable.add([&] { ran += "end;"; });
                 throw std::logic_error("block");
               }),
               std::logic_error);
  EXPECT_EQ(ran, "end;");
}

}  // namespace
}  // namespace kestrune
