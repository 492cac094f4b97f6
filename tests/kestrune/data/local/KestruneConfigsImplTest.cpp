/*
 * Tests KestruneConfigsImpl, which holds one configuration text and decodes it into KestruneParams
 * each time sdkConfigParams is called. An empty text is ignored. The first non-empty text is held
 * until clearConfigs, and without one the fallback params are returned. Decoding errors appear as
 * SerializationException on access, not when the text is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utils/json/SerializationException.h"
#include "kestrune/data/local/KestruneConfigsImpl.h"

namespace kestrune {
namespace {

const std::string configA = R"({"baseUrl":"https://a.example","infoPath":"/info"})";
const std::string configB = R"({"baseUrl":"https://b.example"})";

TEST(KestruneConfigsImplTest, WithoutConfigurationGivesTheFallback) {
  KestruneConfigsImpl configs;
  // Fallback: an empty base URL and an empty list of id names.
  const KestruneParams fallback("", std::vector<std::string>{});
  EXPECT_FALSE(configs.hasServerConfig());
  EXPECT_EQ(configs.sdkConfigParams(), fallback);

  configs.set("");
  EXPECT_FALSE(configs.hasServerConfig());

  configs.set(configA);
  configs.clearConfigs();
  EXPECT_FALSE(configs.hasServerConfig());
  EXPECT_EQ(configs.sdkConfigParams(), fallback);
}

TEST(KestruneConfigsImplTest, FirstConfigurationStaysUntilCleared) {
  KestruneConfigsImpl configs;
  configs.set(configA);
  configs.set(configB);
  // Neither a second text nor an empty one replaces or clears the held text.
  configs.set("");
  EXPECT_TRUE(configs.hasServerConfig());
  // Members missing from the text decode as nullopt.
  EXPECT_EQ(configs.sdkConfigParams(),
            KestruneParams("https://a.example", std::nullopt, std::nullopt, "/info"));

  configs.clearConfigs();
  configs.set(configB);
  EXPECT_EQ(configs.sdkConfigParams(), KestruneParams("https://b.example"));
}

TEST(KestruneConfigsImplTest, UnknownMembersAreIgnored) {
  KestruneConfigsImpl configs;
  configs.set(
      R"({"x":{"y":[1]},"baseUrl":"u","identIdNames":["email"],"trackPath":"/t","z":null})");
  // Unknown members, including nested and null ones, are skipped.
  EXPECT_EQ(configs.sdkConfigParams(), KestruneParams("u", std::vector<std::string>{"email"},
                                                      std::nullopt, std::nullopt, "/t"));
}

// A held text that does not decode fails every access and cannot be replaced.
TEST(KestruneConfigsImplTest, UndecodableTextFailsEveryAccessAndStaysHeld) {
  for (const std::string text :
       {"null", R"({"identPath":"/i"})", R"({"baseUrl":5})", "{", R"(["baseUrl"])", "baseUrl"}) {
    SCOPED_TRACE(text);
    KestruneConfigsImpl configs;
    configs.set(text);
    // Ignored, because a text is already held, so the failure repeats.
    configs.set(configB);
    EXPECT_TRUE(configs.hasServerConfig());
    EXPECT_THROW(configs.sdkConfigParams(), SerializationException);
    // A second access fails again, so the failure is not cached away.
    EXPECT_THROW(configs.sdkConfigParams(), SerializationException);
  }
}

TEST(KestruneConfigsImplTest, MissingBaseUrlNamesTheMember) {
  KestruneConfigsImpl configs;
  configs.set(R"({"identPath":"/i"})");
  try {
    configs.sdkConfigParams();
    FAIL() << "decoded without baseUrl";
  } catch (const SerializationException& error) {
    // The message names both the missing member, in quotes, and the target type.
    EXPECT_NE(std::string(error.what()).find("'baseUrl'"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("KestruneParams"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace kestrune
