// A page on the "app" scheme in the real host (the embedded front end replaced by a test page): its module
// script runs, and the asset scheme serves images from the media folder and nothing from anywhere else.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/app/desktop_session.hpp"
#include "media/png_encode.hpp"
#include "platform/durable_file.hpp"
#include "util/json.hpp"

using namespace velmoranth_test;
namespace fs = std::filesystem;
namespace json = velmoranth_core::util::json;

namespace {

// Makes a 2 by 2 opaque image of one colour: four pixels of four bytes each. ASSERT_TRUE returns
// only from this helper, so the calling test carries on after a failure here.
void write_png(const fs::path& path, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  velmoranth_core::media::RgbaImage image{2, 2, {}};
  for (int i = 0; i < 4; ++i) image.pixels.insert(image.pixels.end(), {red, green, blue, 255});
  const auto png = velmoranth_core::media::encode_png(image);
  ASSERT_TRUE(png.ok());
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(velmoranth_core::platform::write_file(
                  path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))
                  .ok());
}

}  // namespace

TEST(DesktopPages, TheModuleRunsAndTheAssetSchemeServesOnlyTheMediaFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the program runs in a network namespace of its own, which needs root";
  DesktopSession session;
  ASSERT_TRUE(session.ok());

  const fs::path data = session.data_folder();
  const fs::path media = data / "media";
  write_png(media / "a.thumb.png", 60, 200, 120);
  write_png(media / "sub" / "deep.png", 60, 120, 220);
  write_png(media / "클립 이미지.png", 220, 200, 60);
  // This file and the two after it are valid images outside the media folder, in one shared red.
  // An "err" for them therefore cannot come from a missing or damaged file.
  write_png(data / "config.png", 220, 40, 40);
  write_png(data / "media-other" / "x.png", 220, 40, 40);
  write_png(session.home() / "downloads" / "x.png", 220, 40, 40);
  ::chmod(data.c_str(), 0700);
  fs::create_symlink(data / "config.png", media / "link-out.png");
  fs::create_symlink(media / "a.thumb.png", media / "link-in.png");
  fs::create_directory_symlink(session.home() / "downloads", media / "folder-link");
  // Nothing ever writes to this pipe, so a server that simply opened it for reading would block
  // instead of answering.
  ASSERT_EQ(::mkfifo((media / "pipe.png").c_str(), 0600), 0);

  const std::string m = media.string();
  // Compared as a whole map with what the page reports, so a case that is missing, extra or
  // renamed fails just like a wrong answer. A new case needs an entry here and a by_path or by_url
  // call below.
  const std::map<std::string, std::string> expected{
      {"inside", "ok"},      {"below a subfolder", "ok"}, {"Korean name", "ok"},
      {"link inside", "ok"}, {"traversal", "err"},        {"encoded traversal", "err"},
      {"link out", "err"},   {"folder link out", "err"},  {"NUL", "err"},
      {"relative", "err"},   {"media folder", "err"},     {"sibling folder", "err"},
      {"downloads", "err"},  {"device", "err"},           {"pipe", "err"},
      {"missing", "err"},    {"unencoded path", "err"},   {"another host", "err"},
  };
  json::Writer cases;
  cases.begin_array();
  const auto by_path = [&](const std::string& name, const std::string& path) {
    cases.begin_object().key("name").string(name).key("path").string(path).end_object();
  };
  // For cases where the exact spelling of the URL is the point; by_path hands over a plain file
  // path instead.
  const auto by_url = [&](const std::string& name, const std::string& url) {
    cases.begin_object().key("name").string(name).key("url").string(url).end_object();
  };
  by_path("inside", m + "/a.thumb.png");
  by_path("below a subfolder", m + "/sub/deep.png");
  by_path("Korean name", m + "/클립 이미지.png");
  by_path("link inside", m + "/link-in.png");
  by_path("traversal", m + "/../config.png");
  // The media path starts with a slash, which substr(1) drops because %2F already stands for it.
  // With a media folder of /h/media the URL ends in %2Fh/media%2F%2e%2e%2Fconfig.png, which
  // decodes to /h/media/../config.png, an existing image one level up.
  by_url("encoded traversal",
         "asset://localhost/" + std::string("%2F") + m.substr(1) + "%2F%2e%2e%2Fconfig.png");
  by_path("link out", m + "/link-out.png");
  by_path("folder link out", m + "/folder-link/x.png");
  // Decoded, the name is a.thumb.png, a zero byte, then .png. Code that treats it as a C string
  // would stop at the zero byte and find the real thumbnail, so the whole name has to be judged.
  by_url("NUL", "asset://localhost/%2F" + m.substr(1) + "%2Fa.thumb.png%00.png");
  by_path("relative", "media/a.thumb.png");
  by_path("media folder", m);
  // The folder media-other begins with the same characters as the media folder's path, so a prefix
  // comparison that ignores the separator would let this one through.
  by_path("sibling folder", m + "-other/x.png");
  by_path("downloads", (session.home() / "downloads" / "x.png").string());
  // A device that can be read without end, so it must be refused before anyone tries to read it
  // whole.
  by_path("device", "/dev/zero");
  by_path("pipe", m + "/pipe.png");
  by_path("missing", m + "/gone.png");
  // Here the only slash after the host is the path's own leading one. The accepted form has a
  // slash from the URL and then the file path with its first slash written as %2F.
  by_url("unencoded path", "asset://localhost" + m + "/a.thumb.png");
  by_url("another host", "asset://elsewhere/%2F" + m.substr(1) + "%2Fa.thumb.png");
  cases.end_array();

  const fs::path pages = session.home() / "pages";
  fs::create_directories(pages);
  for (const char* file : {"index.html", "page.css", "page.js"}) {
    fs::copy_file(fs::path(VELMORANTH_TEST_PAGES_SOURCE) / file, pages / file);
  }
  // The cases become a module with a default export, and must be in the pages folder before the
  // program is launched on it.
  std::ofstream(pages / "cases.js") << "export default " << cases.text() << ";\n";

  const auto app = session.launch(VELMORANTH_PAGE_HOST, {}, {"VELMORANTH_TEST_PAGES=" + pages.string()});
  const auto report = app->report_line(app_deadline());
  // The streamed part runs only when the assertion fails; the comma operator then kills the
  // program first and reads its error output second.
  ASSERT_TRUE(report.has_value()) << "the page's module reported nothing: "
                                  << (app->signal(SIGKILL), app->error_output());
  const std::string decoded = percent_decode(*report);
  const auto results = json::parse(decoded);
  ASSERT_TRUE(results.ok()) << *report;
  std::map<std::string, std::string> got;
  for (const auto& member : results->members()) got[member.name] = *json::as_text(member.value);
  EXPECT_EQ(got, expected);

  const auto main = session.x().window_titled(app->pid(), "Velmoranth");
  ASSERT_TRUE(main.has_value());
  ASSERT_TRUE(session.x().wait_until([&] { return session.x().viewable(*main); }, app_deadline()));
  session.x().screenshot(fs::path(VELMORANTH_SHOTS) / "test-page.png");
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}
