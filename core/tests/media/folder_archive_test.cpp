/*
 * Packs real folders into ZIP archives and checks the result with outside readers, the unzip tool
 * and Python, so that a mistake shared by writer and reader cannot hide. Most tests build a tree
 * in a ScratchFolder, call pack(), and then compare entry names, metadata or extracted bytes.
 * Others pass a ChangingReader, whose hooks alter the tree between the listing of a folder and the
 * opening of what it listed. Every failure test also checks that no partly written archive
 * remains. The last tests cover the names given to the top folder and the archive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/block_deflater.hpp"
#include "media/folder_archive.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"
#include "support/zip_reading.hpp"
#include "util/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmoranth_core::media;
using velmoranth_core::util::sha256_hex_parts;
using velmoranth_test::entry_names;
using velmoranth_test::read_file_bytes;
using velmoranth_test::read_zip_with_python;
using velmoranth_test::ScratchFolder;
using velmoranth_test::unzip_tests_clean;
using velmoranth_test::write_file_bytes;
using velmoranth_test::ZipEntryRead;

// The upper 16 bits hold the Unix mode, here a directory with 0755, and 0x10 is the MS-DOS
// directory attribute for readers that ignore the mode.
constexpr std::uint32_t folder_attributes = (0040755u << 16) | 0x10;
// A regular file with mode 0644; the MS-DOS half stays zero.
constexpr std::uint32_t file_attributes = 0100644u << 16;
// The first date that a ZIP entry can express.
const std::vector<std::uint32_t> fixed_date = {1980, 1, 1, 0, 0, 0};

// What zlib makes of `bytes` as a raw DEFLATE stream at level 6 with its default window and memory.
std::string raw_deflate_level_6(const std::string& bytes) {
  z_stream stream{};
  // Negative window bits make zlib leave out its own header and checksum, which is the form ZIP
  // entries hold.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is asked for after initialisation, since it depends on the settings. With that much
  // room a single call with Z_FINISH reaches the end of the stream.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  // zlib only reads the input, but next_in may be declared as a pointer to non-const bytes.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Text with some repetition and stretches of noise, longer than every buffer on the way.
std::string mixed_content(std::size_t size, std::uint32_t seed) {
  std::string text;
  std::uint32_t state = seed;
  while (text.size() < size) {
    // Unsigned arithmetic wraps, so a seed gives the same text on every run and platform.
    state = state * 1'103'515'245u + 12'345u;
    // The top four bits choose: 10 of their 16 values give a line of text, the other 6 give 64
    // bytes of noise.
    if ((state >> 28) < 10) {
      text += "line " + std::to_string(state % 977) + " of the report\n";
    } else {
      for (int i = 0; i < 64; ++i) text += static_cast<char>((state = state * 69'069u + 1) >> 24);
    }
  }
  // The last piece usually overshoots, so the text is cut to the exact size.
  text.resize(size);
  return text;
}

// The result has three outcomes: an error, success without a stamp when the folder turned out not
// to be one, and success with the stamp of the finished archive. Tests therefore check both the
// result and the optional inside it.
struct Packed {
  velmoranth_core::util::Result<std::optional<FileStamp>> result;
  fs::path archive;
};

// Packs into "packed.zip" in the media folder and returns that path whatever the outcome, so that
// failure tests can check that nothing is left there.
Packed pack(const fs::path& folder, const fs::path& media, const ArchiveLimits& limits = {},
            FolderReader& reader = system_folder_reader()) {
  const fs::path archive = media / "packed.zip";
  return {pack_folder(folder, folder_display_name(folder), archive, limits, reader), archive};
}

// The exit status of unzip extracting `archive` into `out`, with `options` before the archive.
int unzip_into(const fs::path& archive, const fs::path& out, const std::string& options = "-qq") {
  // Both paths are quoted for the shell, while the options go in as they are so that they can hold
  // several words.
  return velmoranth_test::run_command("unzip " + options + " " +
                                      velmoranth_test::shell_quoted(archive.string()) + " -d " +
                                      velmoranth_test::shell_quoted(out.string()))
      .status;
}

// Has unzip verify the archive before Python lists it. A failed read is recorded as a test failure
// and gives an empty list.
std::vector<ZipEntryRead> read_back(const fs::path& archive) {
  EXPECT_TRUE(unzip_tests_clean(archive));
  auto read = read_zip_with_python(archive);
  EXPECT_TRUE(read) << read.error().full();
  return read ? std::move(read).value() : std::vector<ZipEntryRead>{};
}

TEST(PackFolder, WritesTheTreeInItsOrderWithModesDateAndLevelSixDeflate) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "보고서";
  const fs::path media = scratch.path() / "media";
  // A folder named .DS_Store must be left out together with its contents, just like the file of
  // that name below.
  fs::create_directories(top / "sub1" / ".DS_Store");
  fs::create_directories(top / "sub2" / "nested");
  fs::create_directories(top / "empty");
  fs::create_directory(media);
  const std::string big = mixed_content(300'000, 7);
  write_file_bytes(top / "b.txt", "second");
  write_file_bytes(top / "a.txt", big);
  write_file_bytes(top / ".DS_Store", "finder");
  write_file_bytes(top / "요약.txt", "한글");
  write_file_bytes(top / "back\\slash.txt", "");
  write_file_bytes(top / "bad\xFF.txt", "?");
  write_file_bytes(top / "sub1" / "x.txt", "x");
  write_file_bytes(top / "sub1" / ".DS_Store" / "inside", "hidden");
  fs::create_symlink(top / "a.txt", top / "link-to-file");
  fs::create_directory_symlink(top / "sub1", top / "link-to-folder");
  // Opening a pipe for reading normally blocks until a writer appears, so packing it like a file
  // could hang the test.
  ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);

  const Packed packed = pack(top, media);
  ASSERT_TRUE(packed.result) << packed.result.error().full();
  ASSERT_TRUE(*packed.result);
  // The stamp has to describe the finished file, so its size must include everything written up to
  // the end of the archive.
  EXPECT_EQ((*packed.result)->size, fs::file_size(packed.archive));

  const auto entries = read_back(packed.archive);
  // In each folder the files come first, in name order, then the subfolders in reverse name order,
  // each with its whole content before the next. So sub2/nested/ precedes sub1/. The links, the
  // pipe and both .DS_Store items are missing, and the backslash and the invalid byte have been
  // replaced.
  EXPECT_EQ(entry_names(entries), (std::vector<std::string>{
                                      "보고서/",
                                      "보고서/a.txt",
                                      "보고서/b.txt",
                                      "보고서/back_slash.txt",
                                      "보고서/bad\uFFFD.txt",
                                      "보고서/요약.txt",
                                      "보고서/sub2/",
                                      "보고서/sub2/nested/",
                                      "보고서/sub1/",
                                      "보고서/sub1/x.txt",
                                      "보고서/empty/",
                                  }));
  const std::string archive_bytes = read_file_bytes(packed.archive);
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    const bool folder = entry.name.ends_with('/');
    EXPECT_EQ(entry.flags & 0x800, 0x800u);  // UTF-8 names
    // 3 marks a Unix host, which tells readers to take the mode from the upper attribute bits; 20
    // stands for version 2.0 of the format.
    EXPECT_EQ(entry.createSystem, 3u);
    EXPECT_EQ(entry.createVersion, 20u);
    EXPECT_EQ(entry.externalAttr, folder ? folder_attributes : file_attributes);
    // Folders carry no data and are stored, method 0; files use DEFLATE, method 8.
    EXPECT_EQ(entry.method, folder ? 0u : 8u);
    EXPECT_EQ(entry.date, fixed_date);
  }
  // A file within one block is what one compressor makes of it; a longer one, cut into blocks that each
  // reach back into the one before, packs about as small.
  const auto& korean = entries[5];
  EXPECT_EQ(archive_bytes.substr(korean.dataOffset, korean.compressedSize), raw_deflate_level_6("한글"));
  const auto& a = entries[1];
  EXPECT_EQ(a.size, big.size());
  // Cutting the file into blocks may cost at most one percent over a single stream.
  EXPECT_LE(a.compressedSize, raw_deflate_level_6(big).size() * 101 / 100);
}

// Every file comes back out of the archive as it went in, whichever block its end falls in.
TEST(PackFolder, ExtractsToTheSameBytes) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "top";
  fs::create_directories(top / "inner");
  // The sizes below sit one byte under, exactly on and one byte over a block, where an error in
  // ending the stream would show.
  constexpr std::size_t block = deflate_block_size;
  const std::pair<const char*, std::size_t> files[] = {
      {"empty", 0},
      {"one byte", 1},
      {"under a read", 8191},
      {"under a block", block - 1},
      {"a block", block},
      {"over a block", block + 1},
      {"inner/many blocks", 9 * block + 4096},
  };
  std::uint32_t seed = 1;
  // A new seed for each file makes the contents differ, so data written under the wrong name would
  // be noticed.
  for (const auto& [name, size] : files) write_file_bytes(top / name, mixed_content(size, seed++));

  const Packed packed = pack(top, scratch.path());
  ASSERT_TRUE(packed.result && *packed.result) << packed.result.error().full();
  EXPECT_TRUE(unzip_tests_clean(packed.archive));
  const fs::path out = scratch.path() / "out";
  // unzip returns 1 for mere warnings, so requiring 0 rules those out as well.
  ASSERT_EQ(unzip_into(packed.archive, out), 0);
  for (const auto& [name, size] : files) {
    const std::string extracted = read_file_bytes(out / "top" / name);
    EXPECT_EQ(extracted.size(), size) << name;
    // Comparing digests keeps the message of a failure short where the contents are many blocks
    // long.
    EXPECT_EQ(sha256_hex_parts({extracted}), sha256_hex_parts({read_file_bytes(top / name)})) << name;
  }
}

TEST(PackFolder, AnEmptyFolderIsOneEntry) {
  ScratchFolder scratch;
  fs::create_directory(scratch.path() / "empty");
  const Packed packed = pack(scratch.path() / "empty", scratch.path());
  ASSERT_TRUE(packed.result && *packed.result);
  // The folder's own entry, marked by the trailing slash, is what lets an extractor recreate it
  // without any files.
  EXPECT_EQ(entry_names(read_back(packed.archive)), std::vector<std::string>{"empty/"});
}

TEST(PackFolder, WalksAnyDepthWithoutRecursion) {
  ScratchFolder scratch;
  fs::path deepest = scratch.path() / "deep";
  std::string expected_last = "deep";
  fs::create_directory(deepest);
  for (int i = 0; i < 300; ++i) {
    deepest /= "d";
    expected_last += "/d";
    fs::create_directory(deepest);
  }
  write_file_bytes(deepest / "f", "bottom");
  const Packed packed = pack(scratch.path() / "deep", scratch.path());
  ASSERT_TRUE(packed.result && *packed.result) << packed.result.error().full();
  const auto entries = read_back(packed.archive);
  // The top folder, 300 nested ones and the file make 302 entries.
  ASSERT_EQ(entries.size(), 302u);
  EXPECT_EQ(entries.back().name, expected_last + "/f");
}

// Lets a test change the folder between the walk's steps.
class ChangingReader final : public FolderReader {
 public:
  // The hooks do nothing by default, so a test sets only the one it needs; calling an empty
  // std::function would throw.
  std::function<void(const fs::path&)> before_list = [](const fs::path&) {};
  std::function<void(const fs::path&)> before_open = [](const fs::path&) {};

  velmoranth_core::util::Result<std::optional<std::vector<FolderItem>>> list(
      const fs::path& folder) override {
    // The hook runs before the real listing, when a subfolder has already been named by its
    // parent's listing, so a change here falls in the gap between the two.
    before_list(folder);
    return list_folder(folder);
  }
  velmoranth_core::util::Result<std::optional<InputFile>> open(const fs::path& file) override {
    // Likewise, the file was listed earlier and is changed just before it is opened.
    before_open(file);
    return open_file_to_read(file);
  }
};

TEST(PackFolder, AnItemGoneBetweenListingAndOpeningEndsThePackingAndLeavesNoArchive) {
  struct Case {
    const char* what;
    std::function<void(ChangingReader&, const fs::path& top)> change;
  };
  const Case cases[] = {
      {"a file removed",
       [](ChangingReader& reader, const fs::path& top) {
         // The hook keeps its own copy of the path, as it is called after change() has returned.
         reader.before_open = [top](const fs::path& file) {
           if (file == top / "b") fs::remove(file);
         };
       }},
      {"a folder removed",
       [](ChangingReader& reader, const fs::path& top) {
         reader.before_list = [top](const fs::path& folder) {
           if (folder == top / "sub") fs::remove_all(folder);
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path top = scratch.path() / "top";
    fs::create_directories(top / "sub");
    write_file_bytes(top / "a", "a");
    write_file_bytes(top / "b", "b");
    write_file_bytes(top / "sub" / "c", "c");
    ChangingReader reader;
    c.change(reader, top);

    const Packed packed = pack(top, scratch.path(), {}, reader);
    ASSERT_FALSE(packed.result);
    // The optional code has to be checked before the next line dereferences it.
    ASSERT_TRUE(packed.result.error().os_code());
    // The system's own code must come through, so that a caller can tell a vanished item from
    // other failures.
    EXPECT_EQ(packed.result.error().os_code()->value(), ENOENT);
    EXPECT_FALSE(fs::exists(packed.archive));
  }
}

// Files are compressed and written behind the walk; a failure of writing one still ends the packing before
// what the walk met after it.
TEST(PackFolder, AWritingFailureComesBeforeAReadingFailureAfterIt) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "top";
  fs::create_directory(top);
  write_file_bytes(top / "a", mixed_content(300'000, 3));
  write_file_bytes(top / "b", "b");
  ChangingReader reader;
  reader.before_open = [&](const fs::path& file) {
    if (file == top / "b") fs::remove(file);
  };
  // Both files are bound to fail: the noise in "a" alone compresses to far more than 5000 bytes,
  // and "b" is gone when it is opened. The error must name the archive limit, because "a" comes
  // first in the walk, even if "b" fails sooner in time.
  const Packed packed = pack(top, scratch.path(), {.archiveBytes = 5'000}, reader);
  ASSERT_FALSE(packed.result);
  EXPECT_EQ(packed.result.error().full(),
            std::string(folder_too_large_message) + ": archive reaches 5000 bytes");
  EXPECT_FALSE(fs::exists(packed.archive));
}

TEST(PackFolder, AnItemSwappedForALinkOrPipeAfterTheListingIsLeftOut) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "top";
  fs::create_directories(top / "sub");
  write_file_bytes(top / "secret-target", "not to be packed");
  write_file_bytes(top / "to-link", "a");
  write_file_bytes(top / "to-pipe", "b");
  ChangingReader reader;
  reader.before_open = [&](const fs::path& file) {
    // The counterpart to the swaps below: one regular file replaced by another is still packed.
    if (file == top / "secret-target") {
      fs::remove(file);
      write_file_bytes(file, "kept");
    } else if (file == top / "to-link") {
      fs::remove(file);
      // Following this link would put a file from outside the chosen folder into the archive.
      fs::create_symlink("/etc/hostname", file);
    } else if (file == top / "to-pipe") {
      fs::remove(file);
      ::mkfifo(file.c_str(), 0600);
    }
  };
  // The subfolder becomes a link just before it is listed. The expected names lack "top/sub/" too,
  // so not even an entry for the folder itself may be written.
  reader.before_list = [&](const fs::path& folder) {
    if (folder != top / "sub") return;
    fs::remove(folder);
    fs::create_directory_symlink("/etc", folder);
  };
  const Packed packed = pack(top, scratch.path(), {}, reader);
  // An item that changed its kind is skipped and the packing succeeds, unlike one that has
  // vanished, which ends it with an error.
  ASSERT_TRUE(packed.result && *packed.result) << packed.result.error().full();
  EXPECT_EQ(entry_names(read_back(packed.archive)), (std::vector<std::string>{"top/", "top/secret-target"}));
}

TEST(PackFolder, AFolderThatIsNoLongerOneGivesNoArchive) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "top";
  fs::create_directory(top);
  ChangingReader reader;
  // Here the top folder itself is swapped before its first listing, so there is nothing left to
  // pack.
  reader.before_list = [&](const fs::path& folder) {
    fs::remove(folder);
    fs::create_directory_symlink("/etc", folder);
  };
  const Packed packed = pack(top, scratch.path(), {}, reader);
  ASSERT_TRUE(packed.result) << packed.result.error().full();
  // Success with an empty optional, which sets this case apart from an error.
  EXPECT_FALSE(*packed.result);
  EXPECT_FALSE(fs::exists(packed.archive));
}

TEST(PackFolder, AFolderTooLargeLeavesNoArchive) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "top";
  fs::create_directory(top);
  write_file_bytes(top / "small", std::string(99, 's'));
  write_file_bytes(top / "large", std::string(100, 'l'));
  // Reaching the limit already counts as too large, so 100 bytes fail against a limit of 100.
  const Packed packed = pack(top, scratch.path(), {.entryBytes = 100});
  ASSERT_FALSE(packed.result);
  EXPECT_EQ(packed.result.error().full(),
            std::string(folder_too_large_message) + ": top/large reaches 100 bytes");
  EXPECT_FALSE(fs::exists(packed.archive));

  // An archive already at the name is never written over.
  write_file_bytes(scratch.path() / "packed.zip", "someone else's");
  const Packed refused = pack(top, scratch.path());
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().os_code()->value(), EEXIST);
  // The clean-up after a failure must remove only an archive this call created, so the existing
  // file keeps its content.
  EXPECT_EQ(read_file_bytes(refused.archive), "someone else's");
}

// Sending a home folder packs the media folder, and in it the archive being written.
TEST(PackFolder, LeavesOutTheArchiveItIsWritingWhenTheFolderHoldsIt) {
  ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  // The media folder lies inside the packed one, so the walk meets packed.zip while it is still
  // being written.
  const fs::path media = home / ".local" / "media";
  fs::create_directories(media);
  const std::string notes = mixed_content(200'000, 3);
  write_file_bytes(home / "notes.txt", notes);
  write_file_bytes(media / "older.zip", "an archive made before");

  const Packed packed = pack(home, media);
  ASSERT_TRUE(packed.result && *packed.result) << packed.result.error().full();
  const auto entries = read_back(packed.archive);
  // older.zip is packed and packed.zip is not, so the omission concerns that one file and not
  // archives or the media folder in general.
  EXPECT_EQ(entry_names(entries),
            (std::vector<std::string>{"home/", "home/notes.txt", "home/.local/", "home/.local/media/",
                                      "home/.local/media/older.zip"}));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].size, notes.size());
}

// Names that read alike once converted to UTF-8 would leave an extractor one file of several.
TEST(PackFolder, GivesItemsWhoseNamesReadAlikeNamesOfTheirOwn) {
  ScratchFolder scratch;
  const fs::path top = scratch.path() / "top";
  fs::create_directories(top / "d\xFE");
  write_file_bytes(top / "d\xFE" / "in", "inside the folder");
  write_file_bytes(top / "d\xFF", "a file named like the folder");
  write_file_bytes(top / "x\xFE.txt", "fe");
  write_file_bytes(top / "x\xFF.txt", "ff");
  write_file_bytes(top / "x\uFFFD (1).txt", "named so on the disk");
  // The backslash is turned into an underscore, which clashes with the real "b_c". That file keeps
  // its name although the other sorts before it on the disk.
  write_file_bytes(top / "b\\c", "backslash");
  write_file_bytes(top / "b_c", "underscore");

  const Packed packed = pack(top, scratch.path());
  ASSERT_TRUE(packed.result && *packed.result) << packed.result.error().full();
  // An item whose own name it is keeps a name; the others take the next free number, in name order.
  EXPECT_EQ(entry_names(read_back(packed.archive)), (std::vector<std::string>{
                                                        "top/",
                                                        "top/b_c",
                                                        "top/b_c (1)",
                                                        "top/d\uFFFD (1)",
                                                        "top/x\uFFFD (1).txt",
                                                        "top/x\uFFFD.txt",
                                                        "top/x\uFFFD (2).txt",
                                                        "top/d\uFFFD/",
                                                        "top/d\uFFFD/in",
                                                    }));

  const fs::path out = scratch.path() / "out";
  // With -o unzip overwrites without asking, so two entries of one name would lose a file, which
  // the contents below reveal, instead of waiting for an answer.
  ASSERT_EQ(unzip_into(packed.archive, out, "-o -qq"), 0);
  const std::pair<const char*, const char*> extracted[] = {
      {"b_c", "underscore"},
      {"b_c (1)", "backslash"},
      {"d\uFFFD (1)", "a file named like the folder"},
      {"d\uFFFD/in", "inside the folder"},
      {"x\uFFFD.txt", "fe"},
      {"x\uFFFD (1).txt", "named so on the disk"},
      {"x\uFFFD (2).txt", "ff"},
  };
  for (const auto& [name, content] : extracted)
    EXPECT_EQ(read_file_bytes(out / "top" / name), content) << name;
}

TEST(FolderDisplayName, IsTheLastComponent) {
  struct Case {
    fs::path folder;
    std::string name;
  };
  // A trailing slash is ignored, while the root, "." and ".." offer no name of their own and fall
  // back to "folder".
  const Case cases[] = {
      {"/home/u/Photos", "Photos"}, {"/home/u/Photos/", "Photos"}, {"/", "folder"},
      {"/home/u/..", "folder"},     {"/home/u/.", "folder"},       {"/x/bad\xFE", "bad\uFFFD"},
      {"relative", "relative"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_display_name(c.folder), c.name) << c.folder;
}

TEST(ArchiveFileName, JoinsThePrefixAndASafeName) {
  // The colon becomes an underscore as in a sanitised name, and the prefix is joined with a
  // hyphen.
  EXPECT_EQ(archive_file_name("0123abcd", "My:Folder"), fs::path("0123abcd-My_Folder.zip"));
  // The u8 literal makes the path read its bytes as UTF-8 whatever the platform's narrow encoding.
  EXPECT_EQ(archive_file_name("0123abcd", "사진"), fs::path(u8"0123abcd-사진.zip"));
}

}  // namespace
