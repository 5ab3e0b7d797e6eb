/*
 * Runs receive_file_clip on an engine from the test harness and checks what a received picture or
 * file leaves behind. A test first writes the file to disk with stored, as if the transfer had
 * finished, then hands over the clip's metadata, the sending peer and the path. Results are read
 * back from four places: the history, the clipboard writes, the notices and the files still on
 * disk. Time comes from the harness clock, so the grouping of files and the echo window depend on
 * how far a test advances it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "engine/engine.hpp"
#include "engine/receiving/received_file.hpp"
#include "media/png_encode.hpp"
#include "support/engine_harness.hpp"
#include "support/file_bytes.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmoranth_test::paired_peer;
using vm::clipboard::FilesClip;
using vm::engine::EngineState;
using vm::protocol::ClipMeta;

const vm::store::PairedPeer laptop_peer = paired_peer("peer-a", "Laptop");

// The number becomes the last digit of the id, so it has to be a single digit for the id to keep
// the length of a UUID. Clips in one test take different numbers so that their ids do not collide.
ClipMeta clip_of(vm::store::ClipKind kind, int number) {
  ClipMeta clip;
  clip.id = "00000000-0000-4000-8000-00000000000" + std::to_string(number);
  clip.kind = kind;
  clip.ts = 1'600'000'000'000;
  return clip;
}

// A picture with a soft gradient, so its fingerprint has something to hold on to.
std::string png_of(std::uint8_t shift) {
  // Red rises by 8 per column and green by 8 per row, from 0 to 248, while blue and alpha stay
  // fixed. A shift of up to 7 fits under 255; a larger one would wrap the last columns round to
  // dark red and no longer give a near copy.
  vm::media::RgbaImage image{.width = 32, .height = 32, .pixels = {}};
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x)
      for (const std::uint8_t channel : {static_cast<std::uint8_t>(x * 8 + shift), static_cast<std::uint8_t>(y * 8),
                                         std::uint8_t{128}, std::uint8_t{255}})
        image.pixels.push_back(channel);
  const auto encoded = vm::media::encode_png(image);
  return std::string(encoded->begin(), encoded->end());
}

class ReceivedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
    fs::create_directories(downloads());
  }
  fs::path downloads() const { return harness.folder.path() / "downloads"; }
  // Pictures go to the engine's media folder and other files to the downloads folder, chosen by a
  // case-sensitive look at the name's ending. The returned path is what the test passes on as the
  // place of the received file.
  fs::path stored(const std::string& name, const std::string& bytes) {
    const fs::path path = (name.ends_with(".png") ? (*engine)->mediaDir : downloads()) / name;
    velmoranth_test::write_file_bytes(path, bytes);
    return path;
  }
  std::vector<vm::store::HistoryEntry> history() {
    return engine->with_state([](const EngineState& state) { return state.history; });
  }
  // The file lists written to the clipboard, as file names.
  std::vector<std::vector<std::string>> file_writes() {
    std::vector<std::vector<std::string>> lists;
    for (const auto& write : harness.clipboard->writes()) {
      // Writes of another kind, such as a picture, are skipped, so the result counts file lists
      // only.
      if (const auto* files = std::get_if<FilesClip>(&write)) {
        lists.emplace_back();
        for (const auto& path : files->paths) lists.back().push_back(path.filename().string());
      }
    }
    return lists;
  }

  // Declared before the engine, so it is destroyed after it and the engine does not outlive the
  // clipboard, clock and folder that the harness holds.
  velmoranth_test::EngineHarness harness;
  // Optional because the engine comes from prepare, which can fail and is first called in SetUp.
  std::optional<vm::engine::Engine> engine;
};

TEST(MimeToExtension, OnlyExactKnownTextsGetTheirOwnExtension) {
  // The comparison is exact and case-sensitive: "image/jpeg" gives jpg, but "image/JPEG" falls
  // back to png, as does a type that is not an image.
  const std::pair<const char*, const char*> cases[] = {
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},   {"image/gif", "gif"},  {"image/webp", "webp"},
      {"image/bmp", "bmp"},  {"image/tiff", "tiff"}, {"image/png", "png"},  {"image/JPEG", "png"},
      {"text/plain", "png"}, {"", "png"},
  };
  for (const auto& [mime, extension] : cases) EXPECT_EQ(vm::engine::mime_to_extension(mime), extension) << mime;
}

TEST_F(ReceivedFileTest, AnImageBecomesAnOwnedEntryAndTheSamePictureAgainIsDeleted) {
  const fs::path first = stored("00000000-0000-4000-8000-000000000001.png", png_of(0));
  vm::engine::receive_file_clip(*engine, clip_of(vm::store::ClipKind::Image, 1), laptop_peer, first);
  const auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mime, "image/png");
  EXPECT_TRUE(entries[0].owned);
  EXPECT_EQ(entries[0].path, first.string());
  EXPECT_EQ(entries[0].width, 32u);
  EXPECT_EQ(harness.clipboard->writes().size(), 1u);

  // Nearly the same pixels in another encoding: an echo.
  const fs::path again = stored("00000000-0000-4000-8000-000000000002.png", png_of(1));
  // Each red value is one higher than in the first picture, so the two files differ in their bytes
  // and only a comparison that tolerates small differences can match them. The new file is deleted
  // and the first one stays, because the history entry still points to it. The echo raises no
  // second notice.
  vm::engine::receive_file_clip(*engine, clip_of(vm::store::ClipKind::Image, 2), laptop_peer, again);
  EXPECT_FALSE(fs::exists(again));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(harness.events->notices().size(), 1u);
}

// The clipboard takes a whole PNG without decoding it; a picture that does not decode must not get there.
TEST_F(ReceivedFileTest, AnImageThatDoesNotDecodeBecomesAnEntryButStaysOffTheClipboard) {
  std::string broken = png_of(0);
  // Half of the file still begins with the PNG signature, so a look at the first bytes alone would
  // accept it. Decoding fails because the rest is cut off.
  broken.resize(broken.size() / 2);
  const fs::path path = stored("00000000-0000-4000-8000-000000000001.png", broken);
  vm::engine::receive_file_clip(*engine, clip_of(vm::store::ClipKind::Image, 1), laptop_peer, path);
  const auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, path.string());
  // A thumbnail needs decoded pixels, so the entry comes without one but still refers to the
  // stored file.
  EXPECT_EQ(entries[0].thumb, std::nullopt);
  EXPECT_TRUE(harness.clipboard->writes().empty());
}

TEST_F(ReceivedFileTest, FilesArrivingWithinFiveSecondsReachTheClipboardTogether) {
  const auto arrive = [&](const std::string& name, int number) {
    vm::engine::receive_file_clip(*engine, clip_of(vm::store::ClipKind::File, number), laptop_peer,
                                  stored(name, name));
  };
  // The arrivals fall at 0, 2, 4 and 9 seconds. At 4 seconds a.txt is still recent but gone from
  // disk, so the list is b.txt and c.txt. At 9 seconds c.txt is exactly five seconds old, which
  // already counts as too old, so d.txt goes alone.
  arrive("a.txt", 1);
  ASSERT_TRUE(harness.clock.advance(2s));
  arrive("b.txt", 2);
  ASSERT_TRUE(harness.clock.advance(2s));
  fs::remove(downloads() / "a.txt");
  arrive("c.txt", 3);
  ASSERT_TRUE(harness.clock.advance(5s));
  arrive("d.txt", 4);
  EXPECT_EQ(file_writes(), (std::vector<std::vector<std::string>>{
                               {"a.txt"}, {"a.txt", "b.txt"}, {"b.txt", "c.txt"}, {"d.txt"}}));
  const auto entries = history();
  // Deleting a.txt shortens the clipboard list but does not take its entry out of the history.
  ASSERT_EQ(entries.size(), 4u);
  // Named as stored, hashed from the path, and never the history's to delete.
  EXPECT_EQ(entries[0].name, "d.txt");
  EXPECT_FALSE(entries[0].owned);
  EXPECT_EQ(entries[0].hash.size(), 64u);
  EXPECT_NE(entries[0].hash, entries[1].hash);
}

TEST_F(ReceivedFileTest, WithFilesNotSyncedTheClipboardIsLeftAloneButTheEntryComes) {
  engine->with_state([](EngineState& state) { state.config.settings.syncFiles = false; });
  vm::engine::receive_file_clip(*engine, clip_of(vm::store::ClipKind::File, 1), laptop_peer,
                                stored("a.txt", "a"));
  EXPECT_TRUE(file_writes().empty());
  // A file kept off the clipboard is not remembered as recent either.
  EXPECT_TRUE(engine->with_state([](const EngineState& state) { return state.recentFiles.empty(); }));
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(harness.events->notices().size(), 1u);
}

TEST_F(ReceivedFileTest, ABacklogImageTheHistoryHoldsIsDeletedAndABacklogFileAlwaysAdded) {
  const std::string picture = png_of(0);
  vm::engine::receive_file_clip(*engine, clip_of(vm::store::ClipKind::Image, 1), laptop_peer,
                                stored("00000000-0000-4000-8000-000000000001.png", picture));
  // Past the echo window, so only the history can know the picture.
  ASSERT_TRUE(harness.clock.advance(1h));
  auto backlog = clip_of(vm::store::ClipKind::Image, 2);
  backlog.backlog = true;
  const fs::path repeat = stored("00000000-0000-4000-8000-000000000002.png", picture);
  // The bytes are identical to the first picture's. The history's entry keeps its own file, and
  // only the newly arrived copy is removed.
  vm::engine::receive_file_clip(*engine, backlog, laptop_peer, repeat);
  EXPECT_FALSE(fs::exists(repeat));
  EXPECT_EQ(history().size(), 1u);

  // Both files have the same content under different names, and neither is treated as a repeat:
  // one picture and two files make three entries.
  for (int number : {3, 4}) {
    auto file = clip_of(vm::store::ClipKind::File, number);
    file.backlog = true;
    vm::engine::receive_file_clip(*engine, file, laptop_peer,
                                  stored("same" + std::to_string(number) + ".txt", "same"));
  }
  EXPECT_EQ(history().size(), 3u);
}

}  // namespace
