/*
 * Tests ingest_clip, which turns a clipboard capture into a history entry, stores its media files
 * and hands it to the peers. A test builds a fixture, adjusts settings, ingests a clip together
 * with its content hash, and then looks at the entry, the media folder, the fake clipboard and
 * what the peers were sent or had queued. The first test covers the choice of peers as a table.
 * The others follow the entry itself: link cleaning, expiry of sensitive texts, rich side files,
 * and how images are stored, shared and refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "engine/history/history_items.hpp"
#include "engine/history/history_saver.hpp"
#include "engine/capture/ingest_clip.hpp"
#include "ingest_fixture.hpp"
#include "media/png_encode.hpp"
#include "platform/path_text.hpp"
#include "protocol/uuid_text.hpp"
#include "support/file_bytes.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::IngestFixture;
using velmoranth_test::LogCapture;
using velmoranth_test::PeerGot;
using velmoranth_test::peers_got;
using velmoranth_test::read_file_bytes;
using vm::clipboard::CapturedClip;
using vm::clipboard::FilesClip;
using vm::clipboard::ImageClip;
using vm::clipboard::RichClip;
using vm::clipboard::TextClip;
using vm::store::ClipKind;
using vm::store::HistoryEntry;
using vm::store::Settings;

// Short names that keep the rows of the table below readable.
constexpr PeerGot nothing = PeerGot::Nothing;
constexpr PeerGot send = PeerGot::Send;
constexpr PeerGot queued = PeerGot::Queued;

// The hash is taken from the clip as captured and before the clip is moved from. When a link gets
// cleaned, the entry ends up with the hash of the cleaned text instead.
vm::util::Status ingest(IngestFixture& f, CapturedClip clip, bool explicit_send = false,
                        bool skip_apple_peers = false) {
  const std::string hash = vm::clipboard::clip_content_hash(clip);
  return vm::engine::ingest_clip(*f.engine, std::move(clip), hash, explicit_send, skip_apple_peers);
}

// Also the expected hash for rich clips, whose entries carry the hash of their plain text.
std::string text_hash(const std::string& text) { return vm::clipboard::clip_content_hash(TextClip{text}); }

// 4 by 3 pixels at four bytes each, 48 bytes, with every fourth byte set to 255 so that the
// picture is opaque. The same shade gives the same bytes each time, which the tests of a picture
// copied again depend on.
vm::media::RgbaImage small_image(std::uint8_t shade = 40) {
  vm::media::RgbaImage image{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, shade)};
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

// Which peers get a new entry, for every form of copy and every switch that decides it.
TEST(IngestClip, HandsEachFormToThePeersItsSettingsAllow) {
  enum class Form { Text, Rich, Image, File, Folder };
  // The expected map covers four peers, in the order of the arguments of peers_got. The rows show
  // how they differ: the second gets something only when it is sent by hand, the third is left out
  // of texts and images when Apple peers are skipped, and the fourth has its items queued instead
  // of sent.
  struct Case {
    const char* what;
    Form form;
    std::function<void(Settings&)> settings;
    bool explicit_send;
    bool paused;
    bool skip_apple_peers;
    std::map<std::string, PeerGot> got;
  };
  const auto defaults = [](Settings&) {};
  const auto auto_send_off = [](Settings& s) { s.autoSend = false; };
  const auto images_off = [](Settings& s) { s.syncImages = false; };
  const auto files_off = [](Settings& s) { s.syncFiles = false; };
  // With a limit of zero even the few bytes of "notes.txt" are too large to go automatically.
  const auto no_automatic_size = [](Settings& s) { s.maxAutoFileMb = 0; };
  // Used for the rows sent by hand, to show that such a send passes over all four switches.
  // Pausing is different: it holds back manual sends as well, and nothing is queued for later.
  const auto everything_off = [](Settings& s) {
    s.autoSend = false;
    s.syncImages = false;
    s.syncFiles = false;
    s.maxAutoFileMb = 0;
  };
  const Case cases[] = {
      {"text", Form::Text, defaults, false, false, false, peers_got(send, nothing, send, queued)},
      {"text, no apple peers", Form::Text, defaults, false, false, true,
       peers_got(send, nothing, nothing, queued)},
      {"text, automatic sending off", Form::Text, auto_send_off, false, false, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"text sent by hand", Form::Text, auto_send_off, true, false, false,
       peers_got(send, send, send, queued)},
      {"text sent by hand while paused", Form::Text, defaults, true, true, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"rich text", Form::Rich, defaults, false, false, false, peers_got(send, nothing, send, queued)},
      {"rich text, automatic sending off", Form::Rich, auto_send_off, false, false, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"image", Form::Image, defaults, false, false, true, peers_got(send, nothing, nothing, queued)},
      {"image, image sync off", Form::Image, images_off, false, false, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"image sent by hand", Form::Image, everything_off, true, false, false,
       peers_got(send, send, send, queued)},
      {"image while paused", Form::Image, defaults, false, true, false,
       peers_got(nothing, nothing, nothing, nothing)},
      // The Apple-peer rule is not one for files.
      {"file", Form::File, defaults, false, false, true, peers_got(send, nothing, send, queued)},
      {"file, file sync off", Form::File, files_off, false, false, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"file above the size limit", Form::File, no_automatic_size, false, false, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"file, automatic sending off", Form::File, auto_send_off, false, false, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"file sent by hand", Form::File, everything_off, true, false, true,
       peers_got(send, send, send, queued)},
      {"file sent by hand while paused", Form::File, defaults, true, true, false,
       peers_got(nothing, nothing, nothing, nothing)},
      {"folder sent by hand", Form::Folder, everything_off, true, false, true,
       peers_got(send, send, send, queued)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IngestFixture f;
    f.change_settings(c.settings);
    f.set_paused(c.paused);
    // Both the file and the folder are made for every row, whichever form it copies.
    const fs::path scratch = f.harness.folder.path();
    velmoranth_test::write_file_bytes(scratch / "notes.txt", "some notes");
    fs::create_directory(scratch / "Photos");
    CapturedClip clip = TextClip{"meeting at noon"};
    if (c.form == Form::Rich) clip = RichClip{"meeting at noon", "<b>meeting</b> at noon", std::nullopt};
    if (c.form == Form::Image) clip = ImageClip{small_image()};
    if (c.form == Form::File) clip = FilesClip{{scratch / "notes.txt"}};
    if (c.form == Form::Folder) clip = FilesClip{{scratch / "Photos"}};

    const auto ingested = ingest(f, clip, c.explicit_send, c.skip_apple_peers);
    ASSERT_TRUE(ingested) << ingested.error().full();
    const auto history = f.history();
    // The copy enters the history in every row, including those where no peer gets it.
    ASSERT_EQ(history.size(), 1u);
    const auto got = f.outcome(history.front().id);
    EXPECT_EQ(got, c.got) << velmoranth_test::describe(got);
  }
}

TEST(IngestClip, MakesATextEntryAsThisDeviceNow) {
  IngestFixture f;
  ASSERT_TRUE(ingest(f, TextClip{"  hello there "}));
  const auto history = f.history();
  ASSERT_EQ(history.size(), 1u);
  const HistoryEntry& entry = history.front();
  EXPECT_TRUE(vm::protocol::is_uuid_text(entry.id));
  // In the text form of a UUID, index 14 is the version digit, after 8 digits, a dash, 4 digits
  // and another dash. A 4 means a random one.
  EXPECT_EQ(entry.id[14], '4');
  EXPECT_EQ(entry.kind, ClipKind::Text);
  EXPECT_EQ(entry.text, "  hello there ");
  // Counts the outer spaces too: 2 + 5 + 1 + 5 + 1 = 14.
  EXPECT_EQ(entry.size, 14u);
  EXPECT_EQ(entry.hash, text_hash("  hello there "));
  EXPECT_EQ(entry.ts, f.harness.clock.wall_ms());
  // No source id marks the entry as this device's own; the name and platform are filled in all the
  // same.
  EXPECT_EQ(entry.sourceId, std::nullopt);
  EXPECT_EQ(entry.sourceName, "Study PC");
  EXPECT_EQ(entry.sourcePlatform, "windows");
  EXPECT_FALSE(entry.sensitive || entry.pinned || entry.owned);
  EXPECT_FALSE(entry.rich || entry.path || entry.name || entry.mime);
}

// Cleaning takes away both the "si" parameter and the spaces around the link, and keeps the "v"
// parameter that names the video.
constexpr const char* tracked_link = "  https://www.youtube.com/watch?v=abc123&si=share-token  ";
constexpr const char* cleaned_link = "https://www.youtube.com/watch?v=abc123";

TEST(IngestClip, PutsTheCleanedLinkIntoTheEntryAndOntoTheClipboard) {
  IngestFixture f;
  ASSERT_TRUE(ingest(f, TextClip{tracked_link}));
  const HistoryEntry entry = f.history().front();
  EXPECT_EQ(entry.text, cleaned_link);
  EXPECT_EQ(entry.size, std::string(cleaned_link).size());
  EXPECT_EQ(entry.hash, text_hash(cleaned_link));
  EXPECT_EQ(f.harness.clipboard->content(), CapturedClip{TextClip{cleaned_link}});
  // Recorded as the engine's own write, so that the watcher does not take it for a new copy.
  const auto echo = f.engine->with_echo([](const vm::engine::EchoState& state) { return state; });
  EXPECT_EQ(echo.lastHash, text_hash(cleaned_link));
  EXPECT_EQ(echo.ownWriteSeq, f.harness.clipboard->sequence_number());
}

TEST(IngestClip, AFailedWriteOfTheCleanedLinkIsLoggedAndTheEntryStays) {
  IngestFixture f;
  LogCapture log;
  f.harness.clipboard->fail_next_write(
      vm::util::Error(vm::util::ErrorKind::Other, "Failed to open the clipboard"));
  // Ingesting still succeeds: the clipboard write is an extra, and its failure costs a warning,
  // not the entry.
  ASSERT_TRUE(ingest(f, TextClip{tracked_link}));
  const HistoryEntry entry = f.history().front();
  EXPECT_EQ(entry.text, cleaned_link);
  EXPECT_EQ(entry.hash, text_hash(cleaned_link));
  bool warned = false;
  // Searches all lines, since others may be logged along the way.
  for (const auto& line : log.lines()) {
    warned = warned || (line.level == vm::util::LogLevel::Warn && line.target == "velmoranth_core::engine" &&
                        line.message == "clean link write: Failed to open the clipboard");
  }
  EXPECT_TRUE(warned);
}

TEST(IngestClip, KeepsTextsTheCleanerDoesNotChangeExactlyAsCopied) {
  struct Case {
    const char* what;
    CapturedClip clip;
    bool clean_links;
  };
  // The first row shows that the spaces around a link are not trimmed when there is no tracking to
  // remove. The last shows that a rich clip is left alone even with cleaning switched on.
  const Case cases[] = {
      {"a link without tracking", TextClip{"  https://example.com/a?page=2  "}, true},
      {"cleaning switched off", TextClip{tracked_link}, false},
      {"a rich-text link", RichClip{tracked_link, "<a>link</a>", std::nullopt}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IngestFixture f;
    f.change_settings([&](Settings& s) { s.cleanLinks = c.clean_links; });
    // Handles just the two clip types used in the rows; std::get would throw for another one.
    const std::string copied = std::holds_alternative<TextClip>(c.clip) ? std::get<TextClip>(c.clip).text
                                                                        : std::get<RichClip>(c.clip).text;
    ASSERT_TRUE(ingest(f, c.clip));
    const HistoryEntry entry = f.history().front();
    EXPECT_EQ(entry.text, copied);
    EXPECT_EQ(entry.hash, text_hash(copied));
    // An unchanged text must not be written back to the clipboard.
    EXPECT_TRUE(f.harness.clipboard->writes().empty());
  }
}

// The secret in a cleaned link may be on the clipboard in either form when its time is up.
TEST(IngestClip, ASensitiveCleanedLinkLeavesTheClipboardInEitherForm) {
  // The "code" parameter makes the link sensitive, and "utm_source" is the part that cleaning
  // removes.
  const std::string copied = "https://example.com/login?code=482913&utm_source=mail";
  const std::string cleaned = "https://example.com/login?code=482913";
  struct Case {
    const char* what;
    std::optional<std::string> on_clipboard;  // at expiry; nothing keeps the cleaned link written
    CapturedClip after;
  };
  const Case cases[] = {
      {"the cleaned link", std::nullopt, TextClip{}},
      {"the link as copied", copied, TextClip{}},
      {"something copied since", std::string("lunch order"), TextClip{"lunch order"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IngestFixture f;
    ASSERT_TRUE(ingest(f, TextClip{copied}));
    const HistoryEntry entry = f.history().front();
    EXPECT_TRUE(entry.sensitive);
    EXPECT_EQ(entry.text, cleaned);
    // Done after ingesting, so it replaces the cleaned link that the engine has just written.
    if (c.on_clipboard) f.harness.clipboard->copy(TextClip{*c.on_clipboard});
    // 59,999 ms and then 1 ms more bracket the lifetime of exactly 60 seconds.
    ASSERT_TRUE(f.harness.clock.advance(59'999ms));
    EXPECT_EQ(f.history().size(), 1u);
    ASSERT_TRUE(f.harness.clock.advance(1ms));
    EXPECT_TRUE(f.history().empty());
    // At expiry the clipboard is emptied if it holds the link in either form. A text copied since
    // then is left as it is.
    EXPECT_EQ(f.harness.clipboard->content(), c.after);
  }
}

TEST(IngestClip, ASensitiveTextExpiresOnlyWhileTheSettingIsOn) {
  for (const bool expire : {true, false}) {
    SCOPED_TRACE(expire);
    IngestFixture f;
    f.change_settings([&](Settings& s) { s.expireSensitive = expire; });
    ASSERT_TRUE(ingest(f, TextClip{"482 913"}));
    EXPECT_TRUE(f.history().front().sensitive);
    ASSERT_TRUE(f.harness.clock.advance(60s));
    // With the setting off the entry stays, though it is still marked sensitive.
    EXPECT_EQ(f.history().size(), expire ? 0u : 1u);
  }
}

TEST(IngestClip, WritesTheRichSideFileOnlyForATextThatIsNotSensitive) {
  IngestFixture f;
  ASSERT_TRUE(ingest(f, RichClip{"quarterly numbers", "<p>quarterly <i>numbers</i></p>", std::nullopt}));
  const HistoryEntry entry = f.history().front();
  const fs::path side = f.media() / (entry.id + ".rich.json");
  ASSERT_EQ(entry.rich, vm::platform::path_text(side));
  // The side file leaves its text empty, because the entry holds the plain text already. There is
  // no field for RTF, as the clip had none.
  EXPECT_EQ(read_file_bytes(side), R"({"text":"","html":"<p>quarterly <i>numbers</i></p>"})");
  EXPECT_EQ(entry.text, "quarterly numbers");
  EXPECT_EQ(entry.hash, text_hash("quarterly numbers"));

  // The code in the text makes the entry sensitive, so neither its HTML nor its RTF may reach the
  // disk through a side file.
  ASSERT_TRUE(ingest(f, RichClip{"코드 482913", "<b>코드 482913</b>", "{\\rtf1 482913}"}));
  const HistoryEntry code = f.history().front();
  EXPECT_TRUE(code.sensitive);
  EXPECT_EQ(code.rich, std::nullopt);
  EXPECT_FALSE(fs::exists(f.media() / (code.id + ".rich.json")));
}

TEST(IngestClip, StoresANewImageUnderItsIdWithTheExtensionOfItsType) {
  // All three rows use this one picture. The row called a JPEG also holds PNG bytes, so the
  // extension and type checked below follow the declared type and not the content.
  const auto png = *vm::media::encode_png(small_image());
  struct Case {
    const char* what;
    vm::media::ClipImage image;
    const char* extension;
    const char* mime;
  };
  const Case cases[] = {
      {"raw pixels", small_image(), "png", "image/png"},
      {"a JPEG file", vm::media::EncodedImage{"image/jpeg", png}, "jpg", "image/jpeg"},
      {"an unknown type", vm::media::EncodedImage{"image/x-icon", png}, "png", "image/x-icon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IngestFixture f;
    ASSERT_TRUE(ingest(f, ImageClip{c.image}));
    const HistoryEntry entry = f.history().front();
    // A type without a known extension falls back to "png", while the entry keeps the type it was
    // given.
    const fs::path file = f.media() / (entry.id + "." + c.extension);
    EXPECT_EQ(entry.kind, ClipKind::Image);
    EXPECT_EQ(entry.path, vm::platform::path_text(file));
    EXPECT_EQ(entry.mime, c.mime);
    EXPECT_TRUE(entry.owned);
    EXPECT_EQ(entry.size, png.size());
    // Encoded images are stored byte for byte. Raw pixels are encoded first, which gives the same
    // bytes as the PNG made above.
    EXPECT_EQ(read_file_bytes(file), std::string(png.begin(), png.end()));
    EXPECT_EQ(entry.thumb, vm::platform::path_text(f.media() / (entry.id + ".thumb.png")));
    // The encoded rows pass no dimensions, so there the size has to be read from the image bytes.
    EXPECT_EQ(entry.width, 4u);
    EXPECT_EQ(entry.height, 3u);
    EXPECT_EQ(entry.text, std::nullopt);
  }
}

TEST(IngestClip, AnImageCopiedAgainSharesTheStoredFiles) {
  IngestFixture f;
  ASSERT_TRUE(ingest(f, ImageClip{small_image()}));
  const HistoryEntry first = f.history().front();
  ASSERT_TRUE(f.harness.clock.advance(5s));
  // Renamed between the two copies, to show that the second entry is made anew and does not take
  // over the first one's name.
  f.change_settings([](Settings& s) { s.deviceName = "Renamed PC"; });
  ASSERT_TRUE(ingest(f, ImageClip{small_image()}));

  const auto history = f.history();
  // The new entry takes the place of the old one for the same content, under an id of its own.
  ASSERT_EQ(history.size(), 1u);
  const HistoryEntry& second = history.front();
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second.ts, first.ts + 5000);
  EXPECT_EQ(second.sourceName, "Renamed PC");
  // The shared file keeps the first entry's id in its name, so an entry's files must be found
  // through its paths and not through its id.
  EXPECT_EQ(second.path, first.path);
  EXPECT_EQ(second.thumb, first.thumb);
  EXPECT_EQ(second.hash, first.hash);
  // Replacing the first entry must not delete the files that the second one now names.
  EXPECT_TRUE(fs::exists(*first.path));
  EXPECT_TRUE(fs::exists(*first.thumb));
  EXPECT_FALSE(fs::exists(f.media() / (second.id + ".png")));
}

// A clock whose next wall-clock reading first runs a step of the test, to act between two steps of the
// engine.
class ReadingHook final : public vm::runtime::Clock {
 public:
  // Has to be set before the first use, since every method passes on to it.
  vm::runtime::Clock* base = nullptr;
  // Mutable because wall_ms is const and still has to clear it.
  mutable std::function<void()> at_next_reading;

  Instant now() const override { return base->now(); }
  std::int64_t wall_ms() const override {
    // The step is taken out before it runs, so a reading made inside the step does not start it
    // again. It runs ahead of the actual reading.
    if (const auto step = std::exchange(at_next_reading, {})) step();
    return base->wall_ms();
  }
  asio::awaitable<void> sleep_until(Instant deadline) override { return base->sleep_until(deadline); }
  void sleep_until_blocking(Instant deadline) override { base->sleep_until_blocking(deadline); }
};

// The stored picture leaves the history while the same picture is copied again: the new entry must not
// name the files that went with it.
TEST(IngestClip, AnImageCopiedAgainWhileTheStoredOneLeavesKeepsFilesOfItsOwn) {
  // Declared before the fixture, so it outlives the engine that holds a pointer to it.
  ReadingHook clock;
  IngestFixture f([&](vm::engine::EngineConfig& config) {
    // Keeps the harness clock as the base, so that time still moves only when the harness moves
    // it, and then puts itself in its place.
    clock.base = config.clock;
    config.clock = &clock;
  });
  ASSERT_TRUE(ingest(f, ImageClip{small_image()}));
  const HistoryEntry first = f.history().front();
  // Armed after the first copy is in, so the deletion happens at the first wall-clock reading of
  // the second ingest, in the middle of its work.
  clock.at_next_reading = [&] { vm::engine::delete_entry(*f.engine, first.id); };
  ASSERT_TRUE(ingest(f, ImageClip{small_image()}));
  ASSERT_TRUE(vm::engine::flush_history(*f.engine));

  const auto history = f.history();
  ASSERT_EQ(history.size(), 1u);
  const HistoryEntry& again = history.front();
  // Checked first, because reading an empty optional below would be undefined behaviour.
  ASSERT_TRUE(again.path && again.thumb);
  EXPECT_TRUE(fs::exists(*again.path));
  EXPECT_TRUE(fs::exists(*again.thumb));
  // Shows that the first picture's file was really deleted, so the new entry would have been left
  // without one had it shared that path.
  EXPECT_FALSE(fs::exists(*first.path));
}

TEST(IngestClip, AnImageThatCannotBeStoredLeavesHistoryAndOutboxesAlone) {
  struct Case {
    const char* what;
    vm::media::ClipImage image;
    std::function<void(IngestFixture&)> before;
  };
  // A 4 by 4 picture needs 64 bytes and gets 10, so it cannot be encoded. In the other row the
  // picture is fine, but there is no folder to store it in.
  const Case cases[] = {
      {"pixels that do not fill the picture", vm::media::RgbaImage{4, 4, std::vector<std::uint8_t>(10)},
       [](IngestFixture&) {}},
      {"the media folder gone", small_image(), [](IngestFixture& f) { fs::remove_all(f.media()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IngestFixture f;
    c.before(f);
    const auto ingested = ingest(f, ImageClip{c.image});
    EXPECT_FALSE(ingested);
    EXPECT_TRUE(f.history().empty());
    // Lets any pending work run first, so that a send started by mistake would show up in the
    // checks below.
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.network->sends().empty());
    // The peer that would otherwise have the entry queued has no queue at all, not merely an empty
    // one.
    EXPECT_EQ(f.queued("away"), std::nullopt);
  }
}

}  // namespace
