/*
 * Pins the values compiled into the one `AppConfig`, so a change to the identity, the window or
 * the link scope must be made here too.
 */
#include "app_config.h"

#include <gtest/gtest.h>

namespace orbel {
namespace {

TEST(AppConfig, HoldsTheCompiledInIdentityWindowAndStore) {
  const AppConfig& config = app_config();
  // Both calls must give the same object, since callers keep the reference as `config` does here.
  EXPECT_EQ(&config, &app_config());
  EXPECT_EQ(config.package.product_name, "Tessavik Orbel");
  EXPECT_EQ(config.package.version, "0.0.0");
  EXPECT_EQ(config.package.identifier, "com.tessavik.orbel");
  const WindowSettings& w = config.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tessavik Orbel");
  EXPECT_EQ(w.inner_size.width, 900);
  EXPECT_EQ(w.inner_size.height, 650);
  ASSERT_TRUE(w.min_size);
  EXPECT_EQ(w.min_size->width, 900);
  EXPECT_EQ(w.min_size->height, 650);
  EXPECT_FALSE(w.max_size);
  EXPECT_FALSE(w.position);
  EXPECT_FALSE(w.centered);
  EXPECT_FALSE(w.theme);
  EXPECT_TRUE(w.resizable && w.visible && w.focused && w.decorations && w.file_drop);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar);
  // Compared by address: the configuration must refer to the page store itself, not to a copy.
  EXPECT_EQ(&config.assets, &page_assets());
  EXPECT_NE(config.assets.find("/index.html"), nullptr);
  EXPECT_TRUE(config.link_scope.admits("https://example.com"));
}

}  // namespace
}  // namespace orbel
