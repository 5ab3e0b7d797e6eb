/*
 * Runs make_thumbnail on real files in a fresh folder and checks both the thumbnail it writes
 * there and the changes it makes to the history entry. A success is judged by the entry's fields
 * and by reading the PNG back with libpng, a failure by the entry still being equal to its copy.
 * During each call a CapturedLog is the installed log sink, so the tests can also tell silent
 * outcomes from logged ones. It must be constructed before the call under test, and two must not
 * overlap, because the destructor resets the sink to null instead of restoring an earlier one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "image_fixtures.hpp"
#include "media/entry_thumbnail.hpp"
#include "util/log.hpp"

namespace media = velmoranth_core::media;
namespace store = velmoranth_core::store;
namespace util = velmoranth_core::util;
using namespace media_fixtures;

namespace {

struct LogLine {
  util::LogLevel level;
  std::string target;
  std::string message;
};

class CapturedLog : public util::LogSink {
 public:
  CapturedLog() { util::set_log_sink(this); }
  ~CapturedLog() override { util::set_log_sink(nullptr); }
  // The installed sink is this object's address, so a copy would not receive any lines, yet its
  // destructor would uninstall the original.
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Accepts every level, because the failure lines looked for below are logged at Debug.
  bool enabled(util::LogLevel, std::string_view) const override { return true; }
  void write(util::LogLevel level, std::string_view target, std::string_view message) override {
    // The views are copied into strings, since the text behind them need not outlive the call.
    lines.push_back({level, std::string(target), std::string(message)});
  }

  std::vector<LogLine> lines;
};

store::HistoryEntry image_entry(std::string id, std::optional<std::filesystem::path> path) {
  store::HistoryEntry entry;
  entry.id = std::move(id);
  entry.kind = store::ClipKind::Image;
  if (path) entry.path = path->string();
  entry.mime = "image/png";
  return entry;
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(MakeThumbnail, SetsThePreviewAndTheFullSizeOnceWritten) {
  const auto folder = fresh_folder("make-thumbnail-sets");
  const auto image = folder / "picture.png";
  write_bytes(image, png_file(pattern(720, 360)));
  CapturedLog log;

  for (int round = 0; round < 2; ++round) {  // a second run replaces the same file
    auto entry = image_entry("3f1c", image);
    media::make_thumbnail(folder, entry);
    EXPECT_EQ(entry.thumb, (folder / "3f1c.thumb.png").string());
    EXPECT_EQ(entry.width, 720u);
    EXPECT_EQ(entry.height, 360u);
    const auto thumb = read_png_with_libpng(read_file(folder / "3f1c.thumb.png"));
    ASSERT_TRUE(thumb.has_value());
    // Both sides are halved, 720 x 360 to 360 x 180, while the entry records the size of the full
    // picture.
    EXPECT_EQ(thumb->width, 360u);
    EXPECT_EQ(thumb->height, 180u);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(MakeThumbnail, FailuresLeaveTheEntryAsItWas) {
  const auto folder = fresh_folder("make-thumbnail-failures");
  const Bytes good = png_file(pattern(20, 10));
  write_bytes(folder / "good.png", good);
  write_bytes(folder / "truncated.png",
              Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
  write_bytes(folder / "icon.ico", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0});
  std::filesystem::create_directory(folder / "a folder");

  struct Case {
    std::string name;
    store::HistoryEntry entry;
    std::filesystem::path media_dir;
    std::string logged;  // the expected start of the one debug line, or empty for none
  };
  const std::vector<Case> cases = {
      {"truncated png", image_entry("a", folder / "truncated.png"), folder, "thumbnail: image decode: "},
      {"icon file", image_entry("b", folder / "icon.ico"), folder,
       "thumbnail: image decode: the ICO image format is not supported"},
      {"unwritable media folder", image_entry("c", folder / "good.png"), folder / "missing",
       "thumbnail: create "},
      {"id that climbs out of the folder", image_entry("../d", folder / "good.png"), folder / "a folder",
       "thumbnail: entry id is not a file name"},
      {"missing file", image_entry("e", folder / "gone.png"), folder, ""},
      {"folder instead of a file", image_entry("f", folder / "a folder"), folder, ""},
      {"no path", image_entry("g", std::nullopt), folder, ""},
  };
  for (const auto& c : cases) {
    // A sink per case starts with no lines, so the count of one below belongs to this case alone.
    CapturedLog log;
    auto entry = c.entry;
    media::make_thumbnail(c.media_dir, entry);
    EXPECT_EQ(entry, c.entry) << c.name;
    if (c.logged.empty()) {
      EXPECT_TRUE(log.lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(log.lines.size(), 1u) << c.name;
    EXPECT_EQ(log.lines[0].level, util::LogLevel::Debug);
    EXPECT_EQ(log.lines[0].target, "velmoranth_core::engine");
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with the expected text.
    EXPECT_EQ(log.lines[0].message.rfind(c.logged, 0), 0u) << c.name << ": " << log.lines[0].message;
  }
  // From "a folder", the id "../d" would resolve to this path, so a thumbnail that escaped its
  // media folder would show up here.
  EXPECT_FALSE(std::filesystem::exists(folder / "d.thumb.png"));
  for (const char* id : {"a", "b", "e", "f", "g"}) {
    EXPECT_FALSE(std::filesystem::exists(folder / (std::string(id) + ".thumb.png"))) << id;
  }
}
