// Qt's file dialogs opened by a page of the real program under Xvfb and openbox: what the screen shows
// below the dialog's title bar is the dialog's own rendering, its accepting button included.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/desktop_session.hpp"
#include "media/image_decode.hpp"
#include "platform/durable_file.hpp"

using namespace velmoranth_test;
namespace fs = std::filesystem;
using velmoranth_core::media::RgbaImage;

namespace {

struct DialogCase {
  std::string name;
  std::string command;
  std::string options;  // JSON
  std::string accept;   // the accepting button's text, before its mnemonic
};

void PrintTo(const DialogCase& dialog, std::ostream* out) { *out << dialog.name; }

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The dialog's rendering as the program grabbed it and its accepting button, from the page host's answer.
struct Grab {
  RgbaImage image;
  Rect button;
  std::string button_text;
};

// How many pixels of `area` (in the images' coordinates) differ by more than a faint shade in a channel.
std::size_t differing_pixels(const RgbaImage& one, const RgbaImage& other, const Rect& area) {
  std::size_t differing = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * one.width + static_cast<std::size_t>(x)) * 4;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(one.pixels[at + channel] - other.pixels[at + channel]) > 24) {
          ++differing;
          break;
        }
      }
    }
  }
  return differing;
}

// Alike but for a hundredth of the area: a blinking text cursor, a highlight that follows the pointer.
bool alike(const RgbaImage& one, const RgbaImage& other, const Rect& area) {
  return differing_pixels(one, other, area) * 100 <= static_cast<std::size_t>(area.width) * area.height;
}

bool one_colour(const RgbaImage& image, const Rect& area) {
  const std::size_t first = (static_cast<std::size_t>(area.y) * image.width + area.x) * 4;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
      if (!std::equal(image.pixels.begin() + at, image.pixels.begin() + at + 3, image.pixels.begin() + first))
        return false;
    }
  }
  return true;
}

class FileDialogApp : public ::testing::TestWithParam<DialogCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the program runs in a network namespace of its own, which needs root";
    session.emplace();
    ASSERT_TRUE(session->ok()) << "the ip command could not make the namespace";
    grabs = session->home() / "grabs";
    fs::create_directories(grabs);
  }

  // A page that asks for the dialog as soon as it runs.
  fs::path write_page(const DialogCase& dialog) {
    const fs::path pages = session->home() / "pages";
    fs::create_directories(pages);
    std::ofstream(pages / "index.html")
        << "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Velmoranth</title>"
           "<script type=\"module\" src=\"/dialog.js\"></script></head><body></body></html>\n";
    std::ofstream(pages / "dialog.js")
        << "new QWebChannel(qt.webChannelTransport, (channel) => channel.objects.bridge.invoke(1, \""
        << dialog.command << "\", JSON.stringify(" << dialog.options << ")));\n";
    return pages;
  }

  // The program's window that is neither of its own two, once it is shown.
  std::optional<xcb_window_t> shown_dialog() {
    std::optional<xcb_window_t> found;
    session->x().wait_until(
        [&] {
          for (const xcb_window_t window : session->x().windows_of(app->pid())) {
            const std::string title = session->x().title(window);
            if (title != main_title && title != quick_title && session->x().viewable(window)) found = window;
          }
          return found.has_value();
        },
        app_deadline());
    return found;
  }

  // The dialog's rendering, grabbed by the program now.
  std::optional<Grab> grab() {
    std::ofstream(grabs / "request").close();
    const std::optional<std::string> line = app->report_line(app_deadline());
    if (!line || !line->starts_with("dialog ")) return std::nullopt;
    std::istringstream fields(line->substr(7));
    Grab grabbed;
    if (!(fields >> grabbed.button.x >> grabbed.button.y >> grabbed.button.width >> grabbed.button.height))
      return std::nullopt;
    fields.get();
    std::getline(fields, grabbed.button_text);
    const auto bytes = velmoranth_core::platform::read_file(grabs / "dialog.png");
    if (!bytes) return std::nullopt;
    auto image = velmoranth_core::media::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!image) return std::nullopt;
    grabbed.image = std::move(*image);
    return grabbed;
  }

  std::optional<DesktopSession> session;
  std::unique_ptr<Launch> app;
  fs::path grabs;
};

TEST_P(FileDialogApp, TheScreenBelowItsTitleBarShowsWhatTheDialogDrawsWithItsAcceptingButton) {
  const DialogCase& dialog = GetParam();
  app = session->launch(VELMORANTH_PAGE_HOST, {},
                        {"VELMORANTH_TEST_PAGES=" + write_page(dialog).string(),
                         "VELMORANTH_TEST_DIALOG_GRABS=" + grabs.string()});
  const std::optional<xcb_window_t> window = shown_dialog();
  ASSERT_TRUE(window.has_value()) << "no dialog was shown";

  // The screen may lag the dialog's drawing and the dialog its folder's listing: both are read again until
  // they agree, or the time runs out.
  std::optional<Grab> drawn;
  RgbaImage shown;
  Rect whole;
  const bool agree = session->x().wait_until(
      [&] {
        drawn = grab();
        if (!drawn) return false;
        const auto [x, y] = session->x().root_position(*window);
        const auto [width, height] = session->x().size(*window);
        whole = {0, 0, width, height};
        if (drawn->image.width != static_cast<std::uint32_t>(width) ||
            drawn->image.height != static_cast<std::uint32_t>(height))
          return false;
        shown = session->x().area(x, y, width, height);
        return alike(shown, drawn->image, whole);
      },
      app_deadline());
  session->x().screenshot(fs::path(VELMORANTH_SHOTS) / ("file-dialog-" + dialog.name + ".png"));
  ASSERT_TRUE(drawn.has_value()) << "the program grabbed no dialog";
  EXPECT_TRUE(agree) << differing_pixels(shown, drawn->image, whole) << " of " << whole.width * whole.height
                     << " pixels on the screen differ from the dialog's own rendering";
  EXPECT_TRUE(drawn->button_text.starts_with(dialog.accept)) << drawn->button_text;
  EXPECT_FALSE(one_colour(drawn->image, drawn->button)) << "the dialog draws no accepting button";
  if (shown.width == drawn->image.width && shown.height == drawn->image.height) {
    EXPECT_TRUE(alike(shown, drawn->image, drawn->button)) << "the screen does not show the accepting button";
  }
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FileDialogApp,
    ::testing::Values(
        DialogCase{
            "save", "plugin:dialog|save",
            R"({options: {defaultPath: "velmoranth-log.txt", filters: [{name: "텍스트", extensions: ["txt"]}]}})",
            "저장"},
        DialogCase{"open", "plugin:dialog|open", R"({options: {multiple: true, directory: false}})", "열기"}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

}  // namespace
