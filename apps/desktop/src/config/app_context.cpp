/*
 * Assembles the program's fixed configuration from constants, the configured update source and an
 * icon loaded through the caller's function. Both windows open the same page, so the label is what
 * tells them apart, and both start hidden until something shows them.
 */
#include "config/app_context.hpp"

#include "config/content_policy.hpp"

#include "util/log.hpp"

namespace velmoranth_desktop_lib::config {

namespace {

WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Velmoranth";
  window.width = 980;
  window.height = 640;
  window.min_width = 720;
  window.min_height = 460;
  window.visible = false;
  window.theme = WindowTheme::Dark;
  window.background_color = Rgba{12, 12, 14, 255};
  return window;
}

// The window has no frame and cannot be resized, so it sets no minimum size. It is transparent and
// sets no background colour, unlike the main window.
WindowConfig quick_window() {
  WindowConfig window;
  window.label = "quick";
  window.url = "index.html";
  window.title = "Velmoranth 빠른 붙여넣기";
  window.width = 520;
  window.height = 580;
  window.center = true;
  window.resizable = false;
  window.decorations = false;
  window.transparent = true;
  window.always_on_top = true;
  window.skip_taskbar = true;
  window.visible_on_all_workspaces = true;
  window.shadow = false;
  window.visible = false;
  window.theme = WindowTheme::Dark;
  return window;
}

}  // namespace

AppContext build_app_context(const IconLoader& load_icon) {
  AppContext context;
  // The values fill `PackageIdentity` by position, so reordering its fields changes their meaning.
  // The numbers 0, 1, 0 repeat `version_text` and have to change together with it.
  context.package = {std::string(product_name), {0, 1, 0, {}, {}}, {}, {}, "velmoranth-desktop"};
  context.windows = {main_window(), quick_window()};
  context.security = {std::string(page_content_policy), "media"};
  context.updater = updater::configured_update_source();
  auto icon = load_icon();
  if (icon) {
    context.default_window_icon = std::move(*icon);
  } else {
    VM_LOG_WARN("velmoranth_desktop_lib",
                "failed to load the default window icon from the application icon resource: {}",
                icon.error().full());
  }
  return context;
}

}  // namespace velmoranth_desktop_lib::config
