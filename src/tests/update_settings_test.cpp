// What a release build lets the environment change: nothing the updater trusts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "context/plugin_config.hpp"
#include "context/settings.hpp"

namespace {

TEST(Settings, OnlyADevelopmentBuildTakesThePlatformAndUpdateKeyFromTheEnvironment) {
  setenv("QELT_PLATFORM_URL", "http://127.0.0.1:8787", 1);
  setenv("QELT_UPDATE_PUBKEY", "a key of the attacker's own", 1);
  setenv("QELT_IMAGE_ACCOUNT", "dev-images", 1);
  auto release = context::Settings::from_environment(false);
  auto development = context::Settings::from_environment(true);
  unsetenv("QELT_PLATFORM_URL");
  unsetenv("QELT_UPDATE_PUBKEY");
  unsetenv("QELT_IMAGE_ACCOUNT");
  ASSERT_TRUE(release) << release.error();
  ASSERT_TRUE(development) << development.error();

  const context::Settings built_in;
  EXPECT_EQ(release->platform_url, built_in.platform_url);
  EXPECT_EQ(release->update_pubkey, built_in.update_pubkey);
  EXPECT_EQ(release->update_endpoint(), built_in.update_endpoint());
  EXPECT_EQ(release->image_account, "dev-images");  // nothing the updater trusts

  EXPECT_EQ(development->platform_url, "http://127.0.0.1:8787");
  EXPECT_EQ(development->update_pubkey, "a key of the attacker's own");
}

TEST(PluginConfig, LetsTheUpdaterUsePlainHttpOnlyInDevelopmentBuilds) {
  auto config = context::plugin_config(context::Settings{});
  EXPECT_EQ(config["updater"]["allowLoopbackHttp"], context::kDevelopmentBuild);
  EXPECT_EQ(config["updater"]["endpoints"][0], "https://api.qelt.gg/desktop/update?target={{target}}&current_version={{current_version}}");
}

}  // namespace
