/*
 * Checks which files in the media folder survive a start and the removal of history entries. The
 * tests put files and, where needed, a history file in a scratch data folder before calling
 * prepare, because the sweep runs inside it. They then compare the names left with an exact set,
 * so a lost file and a leftover both fail. Later changes go through change_history and
 * flush_history before the folder is read again. One test runs the engine in a child process that
 * kills itself, to cut the work off between saving the history and deleting files.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/history/history_saver.hpp"
#include "engine/capture/ingest_clip.hpp"
#include "engine/history/media_sweep.hpp"
#include "media/rgba_image.hpp"
#include "store/history.hpp"
#include "store/history_rules.hpp"
#include "support/child_process.hpp"
#include "support/engine_harness.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::write_file_bytes;
using vm::store::HistoryEntry;

// Both ids have the full form that the name rules accept as a stem; a shorter or freely chosen
// stem would make a file foreign to the sweep.
constexpr const char* listed_id = "6f1c0f4e-8d8e-4a57-9f3b-2c1d0e9b8a71";
constexpr const char* unlisted_id = "0b7d9a3e-51c2-4f6a-8e1d-93a4c5b6d7e8";

// Lists one level only and includes folders, so a directory inside the media folder counts as a
// name too.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

TEST(MediaSweep, KnowsTheProgramsOwnNames) {
  const std::string id = listed_id;
  // Two families count as own: a full id followed by a known image, thumbnail or rich-text ending,
  // and eight hex digits, a dash and a name ending in .zip.
  for (const std::string& own : {id + ".png", id + ".jpg", id + ".gif", id + ".webp", id + ".bmp",
                                 id + ".tiff", id + ".thumb.png", id + ".thumb.png.tmp", id + ".rich.json",
                                 std::string("3fa85f64-Photos.zip"), std::string("abcdef01-file.zip")}) {
    EXPECT_TRUE(vm::engine::is_own_media_name(own)) << own;
  }
  // Most of these miss an own name by one detail: an id short of its first character, seven hex
  // digits instead of eight, an x among the digits, a cut ending or no dash.
  for (const std::string& foreign :
       {id + ".txt", id, id + ".png.bak", id.substr(1) + ".png", std::string("holiday.png"),
        std::string("3fa85f6-Photos.zip"), std::string("3fa85f6x-Photos.zip"), std::string("3fa85f64-.zi"),
        std::string("3fa85f64Photos.zip"), std::string("0123456789abcdef0123456789abcdef.vmpart")}) {
    EXPECT_FALSE(vm::engine::is_own_media_name(foreign)) << foreign;
  }
}

// Only a history file read whole at this start tells which files are in use.
TEST(MediaSweep, AtStartDeletesOwnFilesNoEntryOfAHistoryFileReadWholeNames) {
  enum class HistoryFile { Listing, Missing, Unusable };
  for (const HistoryFile history_file : {HistoryFile::Listing, HistoryFile::Missing, HistoryFile::Unusable}) {
    SCOPED_TRACE(static_cast<int>(history_file));
    EngineHarness harness;
    const fs::path media = harness.data_dir() / "media";
    fs::create_directories(media);
    const std::string id = listed_id;
    const std::string other = unlisted_id;
    const std::set<std::string> listed_files = {id + ".png", id + ".thumb.png", id + ".rich.json",
                                                "3fa85f64-Listed.zip", "cut.thumb.png"};
    const std::set<std::string> unlisted_own = {other + ".png", other + ".thumb.png", other + ".rich.json",
                                                other + ".thumb.png.tmp", "0badcafe-Photos.zip"};
    const std::set<std::string> foreign = {"notes.txt", other + ".txt",
                                           "0123456789abcdef0123456789abcdef.vmpart"};
    for (const auto* names : {&listed_files, &unlisted_own, &foreign}) {
      for (const auto& name : *names) write_file_bytes(media / name, name);
    }
    // A folder may carry an own name that no entry lists. It must stay in all three cases, so its
    // name is added to the expected set below.
    fs::create_directory(media / (other + ".jpg"));

    HistoryEntry image;
    image.id = id;
    image.kind = vm::store::ClipKind::Image;
    image.path = (media / (id + ".png")).string();
    image.thumb = (media / (id + ".thumb.png")).string();
    image.rich = "/an/older/data/folder/media/" + id + ".rich.json";  // named by name, wherever it was
    image.owned = true;
    HistoryEntry archive;
    archive.id = "archive";
    archive.kind = vm::store::ClipKind::File;
    archive.path = (media / "3fa85f64-Listed.zip").string();
    archive.owned = true;
    std::vector<HistoryEntry> history = {image, archive};
    // With the picture and the archive this makes 22 entries against a limit of 20, so the last
    // two, text18 and text19, fall outside what the engine keeps in memory.
    for (int i = 0; i < 20; ++i) {
      HistoryEntry text;
      text.id = "text" + std::to_string(i);
      history.push_back(text);
    }
    // Beyond the limit of 20 at load: still in the file, so its files stay.
    history.back().thumb = (media / "cut.thumb.png").string();
    // Missing writes nothing at all, while Unusable leaves JSON that breaks off inside its first
    // object. Neither gives a list that could prove a file unused.
    if (history_file == HistoryFile::Listing) {
      ASSERT_TRUE(vm::store::write_history_file(harness.data_dir(), history));
    } else if (history_file == HistoryFile::Unusable) {
      write_file_bytes(harness.data_dir() / "history.json", "[{\"id\": ");
    }
    harness.write_config([] {
      vm::store::Config config;
      config.settings.historyLimit = 20;
      return config;
    }());

    ASSERT_TRUE(harness.prepare());

    std::set<std::string> expected = listed_files;
    expected.insert(foreign.begin(), foreign.end());
    expected.insert(other + ".jpg");
    // Without a history read whole, even own files that nothing names have to stay; only the
    // Listing case may lose them.
    if (history_file != HistoryFile::Listing) expected.insert(unlisted_own.begin(), unlisted_own.end());
    EXPECT_EQ(names_in(media), expected);
  }
}

// Builds 4 by 3 pixels of four bytes each, 48 bytes in all. Different shades give different
// content, so the pictures are not taken for copies of one another.
vm::media::RgbaImage picture(std::uint8_t shade) {
  vm::media::RgbaImage image{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, shade)};
  // Every fourth byte, from index 3 on, is alpha; setting it to 255 keeps the picture opaque
  // whatever the shade.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

// The program is killed at a moment after the 21st picture was copied with the history at its limit of 20:
// the oldest entry has left the history and the newest one is not in the file yet.
int copy_pictures_then_die(const fs::path& data_dir, std::chrono::milliseconds before_the_kill,
                           std::string& output) {
  EngineHarness harness;
  auto config = harness.config();
  // The parent opens this same folder after the kill, so the data must not land in the harness's
  // own scratch folder.
  config.dataDir = data_dir;
  auto started = harness.start(std::move(config));
  if (!started) {
    output = started.error().full();
    return velmoranth_test::child_setup_failed;
  }
  const vm::engine::Engine& engine = *started;
  engine.with_state([](vm::engine::EngineState& state) { state.config.settings.historyLimit = 20; });
  const auto copy = [&](int shade) {
    vm::clipboard::CapturedClip clip = vm::clipboard::ImageClip{picture(static_cast<std::uint8_t>(shade))};
    // The hash has to be taken before the clip is moved into ingest_clip.
    const std::string hash = vm::clipboard::clip_content_hash(clip);
    return vm::engine::ingest_clip(engine, std::move(clip), hash, false, false);
  };
  for (int shade = 0; shade < 20; ++shade) {
    if (!copy(shade)) return velmoranth_test::child_setup_failed;
  }
  // Gives the save of the first 20 pictures time to run, so the file on disk is complete before
  // the 21st arrives.
  if (!harness.clock.advance(1500ms)) return velmoranth_test::child_setup_failed;
  if (!copy(20)) return velmoranth_test::child_setup_failed;
  // Zero skips the clock altogether, so the kill comes straight after the copy with no timer given
  // a chance to run.
  if (before_the_kill > 0ms && !harness.clock.advance(before_the_kill))
    return velmoranth_test::child_setup_failed;
  // SIGKILL cannot be caught, so no destructor runs and no pending save is flushed. The return
  // below is there only for the signature.
  raise(SIGKILL);
  return 0;
}

TEST(MediaSweep, AKillAtAnyMomentLeavesNoEntryWithoutItsFilesAndNoFileWithoutAnEntry) {
  // The moments run from directly after the copy to well past it, so the kill can land before or
  // after the pending save. The same checks must hold at each one.
  for (const auto before_the_kill : {0ms, 100ms, 499ms, 600ms}) {
    SCOPED_TRACE(before_the_kill.count());
    velmoranth_test::ScratchFolder folder;
    const fs::path data_dir = folder.path() / "data";
    const auto child = velmoranth_test::run_in_child([&](std::string& output) {
      // The child's own scratch folder goes with this one: a killed child removes nothing.
      setenv("VELMORANTH_TEST_TMP", (folder.path() / "child").c_str(), 1);
      return copy_pictures_then_die(data_dir, before_the_kill, output);
    });
    // A child that fails its setup exits with a code of its own; only the kill gives -1, so a
    // broken setup cannot pass as a tested crash.
    ASSERT_EQ(child.exit_code, -1) << "the child was not killed: " << child.exit_code << " " << child.output;

    EngineHarness harness;
    auto config = harness.config();
    config.dataDir = data_dir;
    auto restarted = harness.prepare(std::move(config));
    ASSERT_TRUE(restarted) << restarted.error().full();
    const auto history =
        restarted->with_state([](const vm::engine::EngineState& state) { return state.history; });
    // Both outcomes hold 20 entries: shades 0 to 19 if the last save never ran, or shades 1 to 20
    // if it did.
    EXPECT_EQ(history.size(), 20u);
    std::set<std::string> named;
    for (const auto& entry : history) {
      ASSERT_TRUE(entry.path && entry.thumb) << entry.id;
      for (const auto& file : {*entry.path, *entry.thumb}) {
        EXPECT_TRUE(fs::exists(file)) << entry.id << " lost " << file;
        named.insert(fs::path(file).filename().string());
      }
    }
    // The loop above proves that no entry lost a file; this equality adds that no picture is left
    // over without an entry.
    EXPECT_EQ(names_in(data_dir / "media"), named);
  }
}

// A history kept aside is the user's to bring back: while it exists, the files it names stay, however the
// copy got damaged and whatever the new history lists by then.
TEST(MediaSweep, FilesAHistoryKeptAsideNamesStayAfterOneMoreChangeAndARestart) {
  enum class Damage { Torn, Garbage, LinkToATornFile };
  for (const Damage damage : {Damage::Torn, Damage::Garbage, Damage::LinkToATornFile}) {
    SCOPED_TRACE(static_cast<int>(damage));
    velmoranth_test::ScratchFolder root;
    const fs::path data_dir = root.path() / "data";
    const fs::path media = data_dir / "media";
    fs::create_directories(media);
    const std::string id = listed_id;
    const std::string other = unlisted_id;
    const std::set<std::string> named = {id + ".png", id + ".thumb.png", id + ".rich.json"};
    for (const auto& name : named) write_file_bytes(media / name, name);
    // This file must be gone at the end, which shows that the sweep did run and did not simply
    // spare everything.
    write_file_bytes(media / (other + ".png"), "named nowhere");

    HistoryEntry image;
    image.id = id;
    image.kind = vm::store::ClipKind::Image;
    image.path = (media / (id + ".png")).string();
    image.thumb = (media / (id + ".thumb.png")).string();
    image.rich = (media / (id + ".rich.json")).string();
    std::vector<HistoryEntry> history = {image};
    for (int i = 0; i < 5; ++i) {
      HistoryEntry text;
      text.id = "text" + std::to_string(i);
      text.text = "words " + std::to_string(i);
      history.push_back(text);
    }
    const std::string whole = vm::store::history_json(history);
    // Multiplying first matters, as 6 / 10 alone is 0 in integer arithmetic. A text of 1000 bytes
    // is cut to 600. The picture is the first entry, so its names fall in the part kept, and the
    // check below makes sure of it.
    const std::string torn = whole.substr(0, whole.size() * 6 / 10);
    ASSERT_NE(torn.find(id + ".rich.json"), std::string::npos);
    if (damage == Damage::Torn) write_file_bytes(data_dir / "history.json", torn);
    // The stray bytes break the text at both ends, but the file names between them are still whole
    // and can be found.
    if (damage == Damage::Garbage) write_file_bytes(data_dir / "history.json", "\x01\x02" + torn + "\xff");
    if (damage == Damage::LinkToATornFile) {
      write_file_bytes(root.path() / "elsewhere.json", torn);
      fs::create_symlink(root.path() / "elsewhere.json", data_dir / "history.json");
    }

    // The first run meets the damaged file, sets it aside and saves a new history. The second
    // reads that valid file, which does not name the picture, so only the copy kept aside still
    // protects its files.
    for (int run = 0; run < 2; ++run) {
      EngineHarness harness;
      auto config = harness.config();
      config.dataDir = data_dir;
      auto engine = harness.prepare(std::move(config));
      ASSERT_TRUE(engine) << engine.error().full();
      // One more change, so that the next start reads a history file that no longer lists the picture.
      vm::engine::change_history(*engine, [&](vm::engine::EngineState& state) {
        HistoryEntry text;
        text.id = "after-" + std::to_string(run);
        text.text = "copied after";
        state.history.insert(state.history.begin(), text);
        return vm::engine::HistoryChange{.changed = true, .removed = {}};
      });
      // Writes the file now, without waiting for the clock, so the next run finds it on disk.
      ASSERT_TRUE(vm::engine::flush_history(*engine));
    }

    EXPECT_EQ(names_in(media), named);
    // symlink_status looks at the name itself and not at what it points to, so a link set aside
    // counts as present in its own right.
    EXPECT_TRUE(fs::exists(fs::symlink_status(data_dir / "history.json.bad")));
  }
}

// The start's sweep and the deletion of a leaving entry's files keep the same files: every one an entry
// names, whichever field names it.
TEST(MediaSweep, EveryFileAListedEntryNamesStaysThroughTheSweepAndTheDeletionOfALeavingEntrysFiles) {
  EngineHarness harness;
  const fs::path media = harness.data_dir() / "media";
  fs::create_directories(media);
  const std::string id = listed_id;
  HistoryEntry leaving;
  leaving.id = unlisted_id;
  leaving.kind = vm::store::ClipKind::Image;
  leaving.path = (media / (id + ".png")).string();
  leaving.thumb = (media / (id + ".thumb.png")).string();
  leaving.rich = (media / (id + ".rich.json")).string();
  leaving.owned = true;
  std::set<std::string> named;
  for (const std::string_view file : vm::store::named_files(leaving)) {
    named.insert(fs::path(file).filename().string());
    write_file_bytes(fs::path(file), "bytes");
  }
  // Guards the setup: path, thumb and rich must all be reported by named_files, or the checks
  // below would cover fewer files than they seem to.
  ASSERT_EQ(named.size(), 3u);
  // The twin differs only in its id, so both entries name the same three files and neither owns
  // them alone.
  HistoryEntry twin = leaving;
  twin.id = id;
  ASSERT_TRUE(vm::store::write_history_file(harness.data_dir(), {leaving, twin}));

  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  EXPECT_EQ(names_in(media), named);

  const auto remove_entry = [&](const std::string& entry_id) {
    vm::engine::change_history(*engine, [&](vm::engine::EngineState& state) {
      vm::engine::HistoryChange change{.changed = true, .removed = {}};
      std::erase_if(state.history, [&](const HistoryEntry& entry) {
        if (entry.id != entry_id) return false;
        // The entry is copied before erase_if destroys it, because removed is how change_history
        // learns whose files may now go.
        change.removed.push_back(entry);
        return true;
      });
      return change;
    });
    ASSERT_TRUE(vm::engine::flush_history(*engine));
  };
  // The twin still names all three files, so they stay. Only when it leaves as well does the
  // folder become empty.
  remove_entry(leaving.id);
  EXPECT_EQ(names_in(media), named);
  remove_entry(twin.id);
  EXPECT_EQ(names_in(media), std::set<std::string>());
}

// Nothing can continue a received image's partial file without a key, so it goes at the next start, with
// or without a history to read.
TEST(MediaSweep, KeylessPartialsOfReceivedImagesGoAtStart) {
  const std::string id = listed_id;
  EXPECT_TRUE(vm::engine::is_keyless_image_partial_name(id + ".png.vmpart"));
  EXPECT_TRUE(vm::engine::is_keyless_image_partial_name(id + ".webp.vmpart"));
  // The stem has to be a bare id followed by an image ending. A thumbnail, a missing or unknown
  // image ending, a finished picture and a keyed partial all fall outside the rule.
  for (const std::string& other : {id + ".thumb.png.vmpart", id + ".vmpart", id + ".txt.vmpart", id + ".png",
                                   std::string("0123456789abcdef0123456789abcdef.vmpart"),
                                   std::string("photo.png.vmpart")}) {
    EXPECT_FALSE(vm::engine::is_keyless_image_partial_name(other)) << other;
  }
  for (const bool with_history : {true, false}) {
    SCOPED_TRACE(with_history);
    EngineHarness harness;
    const fs::path media = harness.data_dir() / "media";
    fs::create_directories(media);
    write_file_bytes(media / (id + ".png.vmpart"), "half a picture");
    write_file_bytes(media / (std::string(unlisted_id) + ".jpg.vmpart"), "half a picture");
    write_file_bytes(media / "0123456789abcdef0123456789abcdef.vmpart", "keyed: it has its own rule");
    if (with_history) {
      // An empty list is still a history read whole, unlike the other case, where there is no file
      // at all.
      ASSERT_TRUE(vm::store::write_history_file(harness.data_dir(), {}));
    }

    ASSERT_TRUE(harness.prepare());

    // The keyless partials go in both cases, while own finished files would need a readable
    // history before they could be deleted.
    EXPECT_EQ(names_in(media), std::set<std::string>{"0123456789abcdef0123456789abcdef.vmpart"});
  }
}

}  // namespace
