/*
 * Checks that MainBundle::main() reports no info value and no identifier until the host sets one,
 * that set values show up through a fresh main() call, and that setting nullopt or calling reset
 * removes them again.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainBundle.h>

namespace kestrune::platform {
namespace {

TEST(MainBundleTest, absentUntilTheHostSetsAValue) {
  MainBundle& bundle = MainBundle::main();
  // main() is shared, so reset clears anything an earlier test set.
  bundle.reset();
  EXPECT_EQ(bundle.objectForInfoDictionaryKey(MainBundle::kDisplayNameKey), std::nullopt);
  EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);

  bundle.setInfoDictionaryValue("Custom", "value");
  bundle.setBundleIdentifier("com.example.app");
  // A new main() call sees the values, which shows they live on the shared instance.
  EXPECT_EQ(MainBundle::main().objectForInfoDictionaryKey("Custom"), "value");
  EXPECT_EQ(MainBundle::main().bundleIdentifier(), "com.example.app");

  bundle.setInfoDictionaryValue("Custom", std::nullopt);
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("Custom"), std::nullopt);
  bundle.reset();
  EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace kestrune::platform
