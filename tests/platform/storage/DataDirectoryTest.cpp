/*
 * Checks how DataDirectory::standard() names the per-application folder: by the executable's name
 * when no bundle identifier is set, and otherwise by the identifier rewritten as a single path
 * component.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainBundle.h>

#include <string>
#include <utility>

#include "platform/storage/DataDirectory.h"

namespace kestrune::platform {
namespace {

TEST(DataDirectoryTest, eachApplicationHasItsOwnDefaultFolder) {
  auto& bundle = MainBundle::main();
  bundle.reset();
  const std::string executable = "kestrune_tests";
  const auto byExecutable = DataDirectory::standard();
  ASSERT_TRUE(byExecutable.ends_with("/kestrune/" + executable)) << byExecutable;
  // base keeps everything up to and including "/kestrune/", so each case compares only the last
  // component.
  const auto base = byExecutable.substr(0, byExecutable.size() - executable.size());
  // The host's identifier names the folder, always as one plain path component.
  const std::pair<std::string, std::string> identifiers[] = {
      {"com.example.App", "com.example.App"},
      {"com.example.other-app_2", "com.example.other-app_2"},
      {"../../etc", "_.._.._etc"},
      {"a b/c", "a_b_c"},
      {".hidden", "_.hidden"},
      {"", executable},
  };
  // As the table shows, slashes and spaces become underscores, a leading dot gets an underscore
  // before it ("../../etc" becomes "_.._.._etc"), and an empty identifier falls back to the
  // executable's name.
  for (const auto& [identifier, folder] : identifiers) {
    bundle.setBundleIdentifier(identifier);
    EXPECT_EQ(DataDirectory::standard(), base + folder) << identifier;
  }
  // The identifier is cleared so later tests start with none.
  bundle.reset();
}

}  // namespace
}  // namespace kestrune::platform
