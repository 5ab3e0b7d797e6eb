/*
 * Calls pack_files_for_send with real files, folders, links and pipes in a scratch folder and
 * checks the history entries that result. A plain file is entered by its own path, while a folder
 * sent by hand becomes a zip archive in the media folder that the entry owns. The hash of an entry
 * covers path, size and modification time, which is how an unchanged file is known again. The
 * fixture's history lists the newest entry first, so indexes run against the order of the paths
 * passed in.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/capture/pack_files.hpp"
#include "ingest_fixture.hpp"
#include "media/file_entry_hash.hpp"
#include "media/zip_writer.hpp"
#include "platform/path_text.hpp"
#include "support/file_bytes.hpp"
#include "support/zip_reading.hpp"
#include "util/hex.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::IngestFixture;
using velmoranth_test::PeerGot;
using velmoranth_test::write_file_bytes;
using vm::store::HistoryEntry;
using vm::store::Settings;

constexpr std::string_view nothing_to_send = "보낼 수 있는 파일이 없습니다";

vm::util::Status pack(IngestFixture& f, const std::vector<fs::path>& paths, bool explicit_send) {
  return vm::engine::pack_files_for_send(*f.engine, paths, explicit_send);
}

// Sets access and modification time alike, to the nanosecond, because the modification time goes
// into an entry's hash and must not depend on when the test runs.
void set_written(const fs::path& file, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// SHA-256 of the path, the size in 8 and the time in 16 big-endian bytes, built here byte by byte.
std::string independent_file_hash(const std::string& path, std::uint64_t size, std::uint64_t ms) {
  std::string bytes = path;
  // The cast keeps the low byte after each shift, so a size of 18 becomes seven zero bytes and
  // then 0x12.
  for (int i = 7; i >= 0; --i) bytes += static_cast<char>(size >> (8 * i));
  // The time takes 16 bytes, but the value has 64 bits, so the upper eight are zero.
  bytes += std::string(8, '\0');
  for (int i = 7; i >= 0; --i) bytes += static_cast<char>(ms >> (8 * i));
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return vm::util::hex_lower(digest);
}

// Looks at the folder itself and not below it. The order of a directory listing is unspecified, so
// the callers compare with no archive or a single one.
std::vector<fs::path> archives_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().extension() == ".zip") found.push_back(item.path());
  }
  return found;
}

TEST(PackFilesForSend, MakesAnEntryThatPointsAtTheFileWhereItLies) {
  IngestFixture f;
  const fs::path file = f.harness.folder.path() / "분기 보고서.PDF";
  write_file_bytes(file, "%PDF-1.7 quarterly");
  // 250'000'000 ns are 250 ms, which gives the 1'700'000'000'250 expected in the hash below.
  set_written(file, 1'700'000'000, 250'000'000);
  ASSERT_TRUE(pack(f, {file}, false));

  const auto history = f.history();
  ASSERT_EQ(history.size(), 1u);
  const HistoryEntry& entry = history.front();
  EXPECT_EQ(entry.kind, vm::store::ClipKind::File);
  EXPECT_EQ(entry.name, "분기 보고서.PDF");
  // The upper-case extension must not keep the type from being found.
  EXPECT_EQ(entry.mime, "application/pdf");
  EXPECT_EQ(entry.path, file.string());
  EXPECT_EQ(entry.size, 18u);
  EXPECT_EQ(entry.hash, independent_file_hash(file.string(), 18, 1'700'000'000'250));
  EXPECT_EQ(entry.ts, f.harness.clock.wall_ms());
  EXPECT_EQ(entry.sourceName, "Study PC");
  EXPECT_EQ(entry.sourcePlatform, "windows");
  // The entry points at the user's own file, so it must not be marked as owned; the media folder
  // stays without an archive.
  EXPECT_FALSE(entry.owned);
  EXPECT_FALSE(entry.text || entry.thumb || entry.width || entry.sourceId || entry.rich);
  EXPECT_TRUE(archives_in(f.media()).empty());
}

// A copied file over the limit is marked as kept here; one sent by hand, or copied while automatic sending
// is off, is not marked, whatever its size.
TEST(PackFilesForSend, SendsACopiedFileAutomaticallyUpToTheSizeLimit) {
  struct Case {
    std::uint64_t limit_mb;
    std::uint64_t size;
    bool explicit_send;
    bool auto_send;
    bool sent;
    bool over_limit;
  };
  // A limit of 10 MB is 10 × 1'048'576 = 10'485'760 bytes: that size is still sent, one byte more
  // is not. A limit of 0 lets just an empty file through. 2^44 MB would be 2^64 bytes, which wraps
  // to 0 in 64 bits, so the 1-byte file would be held back if the product were not guarded.
  const Case cases[] = {
      {10, 10'485'760, false, true, true, false},  {10, 10'485'761, false, true, false, true},
      {0, 0, false, true, true, false},            {0, 1, false, true, false, true},
      {1ull << 44, 1, false, true, true, false},   {10, 10'485'761, true, true, true, false},
      {10, 10'485'761, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit_mb << " MB, " << c.size << " bytes, by hand " << c.explicit_send
                                    << ", automatic sending " << c.auto_send);
    IngestFixture f;
    f.change_settings([&](Settings& s) {
      s.maxAutoFileMb = c.limit_mb;
      s.autoSend = c.auto_send;
    });
    const fs::path file = f.harness.folder.path() / "data.bin";
    write_file_bytes(file, "");
    // Growing an empty file gives the exact size without writing ten megabytes of content.
    fs::resize_file(file, c.size);
    ASSERT_TRUE(pack(f, {file}, c.explicit_send));
    const auto history = f.history();
    ASSERT_EQ(history.size(), 1u);
    // The peer "auto" tells the cases apart: it gets the entry if the file was sent by hand, or if
    // automatic sending is on and the size is within the limit.
    EXPECT_EQ(f.outcome(history.front().id).at("auto"), c.sent ? PeerGot::Send : PeerGot::Nothing);
    EXPECT_EQ(history.front().overAutoLimit, c.over_limit);
  }
}

TEST(PackFilesForSend, MakesOneEntryPerFileAndKnowsAnUnchangedFileAgain) {
  IngestFixture f;
  const fs::path scratch = f.harness.folder.path();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file_bytes(scratch / name, name);
  ASSERT_TRUE(pack(f, {scratch / "a.txt", scratch / "b.txt", scratch / "c.txt"}, true));
  ASSERT_EQ(f.history().size(), 3u);
  // The sends run after the call returns, so they have to finish before they are counted.
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.network->sends().size(), 9u);  // each entry on its own to the three online peers

  // The same file again replaces its entry; once written in between, it is another file.
  ASSERT_TRUE(pack(f, {scratch / "a.txt"}, false));
  EXPECT_EQ(f.history().size(), 3u);
  // Path and size stay the same, so the new time alone has to change the hash.
  set_written(scratch / "a.txt", 1'800'000'000, 0);
  ASSERT_TRUE(pack(f, {scratch / "a.txt"}, false));
  const auto history = f.history();
  ASSERT_EQ(history.size(), 4u);
  // The repeat moved the first a.txt entry to the front, so the entry for the rewritten file lands
  // directly above it.
  EXPECT_EQ(history[0].name, "a.txt");
  EXPECT_EQ(history[1].name, "a.txt");
  EXPECT_NE(history[0].hash, history[1].hash);
}

TEST(PackFilesForSend, PacksAFolderSentByHandIntoAnArchiveTheEntryOwns) {
  IngestFixture f;
  const fs::path scratch = f.harness.folder.path();
  // Two folders of the same name in different places, the second one empty, so that the archive
  // names would clash without a distinguishing part.
  fs::create_directories(scratch / "one" / "Photos");
  fs::create_directories(scratch / "two" / "Photos");
  write_file_bytes(scratch / "one" / "Photos" / "beach.jpg", "sand");
  ASSERT_TRUE(pack(f, {scratch / "one" / "Photos", scratch / "two" / "Photos"}, true));

  const auto history = f.history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_NE(history[0].path, history[1].path);
  // Newest first: index 1 is the first folder passed in, the one that holds beach.jpg.
  const HistoryEntry& entry = history[1];
  EXPECT_EQ(entry.name, "Photos.zip");
  EXPECT_EQ(entry.mime, "application/zip");
  EXPECT_TRUE(entry.owned);
  ASSERT_TRUE(entry.path);
  const fs::path archive(*entry.path);
  EXPECT_EQ(archive.parent_path(), f.media());
  // The eight hexadecimal digits keep archives of equally named folders apart, while the entry's
  // name stays the plain "Photos.zip".
  EXPECT_TRUE(std::regex_match(archive.filename().string(), std::regex("[0-9a-f]{8}-Photos\\.zip")));
  EXPECT_EQ(entry.size, fs::file_size(archive));
  // The time is read from the finished archive on disk, because the hash must match the file as it
  // lies there now.
  const auto stamp = vm::media::read_item_info(archive);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(entry.hash, vm::media::file_entry_hash(*entry.path, entry.size, stamp->stamp.modifiedMs));
  const auto read = velmoranth_test::read_zip_with_python(archive);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(velmoranth_test::entry_names(*read), (std::vector<std::string>{"Photos/", "Photos/beach.jpg"}));
  // An empty folder is still packed, as an archive that holds nothing but the folder's own entry.
  EXPECT_EQ(velmoranth_test::entry_names(*velmoranth_test::read_zip_with_python(*history[0].path)),
            std::vector<std::string>{"Photos/"});
}

TEST(PackFilesForSend, LeavesOutWhatIsNeitherAFileNorAFolderSentByHand) {
  IngestFixture f;
  const fs::path scratch = f.harness.folder.path();
  fs::create_directory(scratch / "Documents");
  write_file_bytes(scratch / "real.txt", "real");
  // The links lead to a real file and a real folder, so it is being a link that rules them out,
  // not a broken target.
  fs::create_symlink(scratch / "real.txt", scratch / "link.txt");
  fs::create_directory_symlink(scratch / "Documents", scratch / "folder-link");
  // Opening a pipe for reading can block until a writer appears, so it has to be recognised by its
  // type.
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  // "Documents" is an ordinary folder. It is unusable here because the calls below pass false for
  // explicit_send.
  const std::vector<fs::path> unusable = {scratch / "link.txt", scratch / "folder-link", scratch / "pipe",
                                          scratch / "missing", scratch / "Documents"};

  // An empty list and a list with nothing usable give the same error.
  for (const auto& paths : {std::vector<fs::path>{}, unusable}) {
    const auto packed = pack(f, paths, false);
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().outer(), nothing_to_send);
  }
  std::vector<fs::path> with_a_file = unusable;
  with_a_file.push_back(scratch / "real.txt");
  ASSERT_TRUE(pack(f, with_a_file, false));
  const auto history = f.history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.front().name, "real.txt");
  EXPECT_TRUE(archives_in(f.media()).empty());
}

TEST(PackFilesForSend, AFolderThatCannotBePackedEndsTheCallAndKeepsTheEarlierEntries) {
  // Lowers the limit for a single archived file to 1000 bytes: 999 still fits, while a file that
  // reaches 1000 fails, as the message below says.
  IngestFixture f([](vm::engine::EngineConfig& config) { config.archiveLimits.entryBytes = 1000; });
  const fs::path scratch = f.harness.folder.path();
  write_file_bytes(scratch / "first.txt", "first");
  fs::create_directory(scratch / "small");
  write_file_bytes(scratch / "small" / "a", std::string(999, 'a'));
  fs::create_directory(scratch / "large");
  write_file_bytes(scratch / "large" / "b", std::string(1000, 'b'));
  write_file_bytes(scratch / "last.txt", "last");

  // The paths are handled in order: first.txt and small get entries, large fails, and last.txt is
  // not reached although it could be sent.
  const auto packed =
      pack(f, {scratch / "first.txt", scratch / "small", scratch / "large", scratch / "last.txt"}, true);
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().full(),
            std::string(vm::media::folder_too_large_message) + ": large/b reaches 1000 bytes");
  const auto history = f.history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].name, "small.zip");
  EXPECT_EQ(history[1].name, "first.txt");
  // The archive of "small" is the one .zip left; the failed attempt for "large" must not leave
  // another behind.
  EXPECT_EQ(archives_in(f.media()), std::vector<fs::path>{fs::path(*history[0].path)});
}

}  // namespace
