/*
 * Checks the media library's handling of folder entries: how each is classified, listed, opened
 * for reading and created. Apart from the Windows classification, which is a pure function of two
 * numbers, the tests run against a real scratch folder and POSIX calls. Many of them build the
 * same small set of entries, one of each kind, and address them by name. Listing and opening have
 * three outcomes: a value, a success holding nothing when the entry is of the wrong kind, and an
 * error carrying the system's code. ASSERT guards the results that later lines dereference, while
 * EXPECT lets the remaining checks go on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "media/folder_items.hpp"
#include "media/new_file.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmoranth_core::media;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;
using velmoranth_test::write_file_bytes;

constexpr std::uint32_t directory = 0x10;
constexpr std::uint32_t device = 0x40;
constexpr std::uint32_t normal = 0x80;
constexpr std::uint32_t reparse_point = 0x400;
// The two link tags have bit 0x20000000 set, which Windows uses to mark a tag that stands for
// another name. The cloud and dedup tags, starting 0x9 and 0x8, lack it, so those entries must
// keep their ordinary kind.
constexpr std::uint32_t symlink_tag = 0xA000000C;
constexpr std::uint32_t mount_point_tag = 0xA0000003;
constexpr std::uint32_t cloud_tag = 0x9000001A;
constexpr std::uint32_t dedup_tag = 0x80000013;

TEST(WindowsItemKind, OnlyNameSurrogateReparsePointsAreLinks) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    ItemKind kind;
  };
  // Both inputs matter: a link needs the reparse attribute as well as a link tag, so a link tag
  // beside plain attributes still gives File. The folder attribute decides only once a link has
  // been ruled out.
  const Case cases[] = {
      {"plain file", normal, 0, ItemKind::File},
      {"plain folder", directory, 0, ItemKind::Folder},
      {"symbolic link to a file", normal | reparse_point, symlink_tag, ItemKind::Link},
      {"symbolic link to a folder", directory | reparse_point, symlink_tag, ItemKind::Link},
      {"junction", directory | reparse_point, mount_point_tag, ItemKind::Link},
      {"cloud placeholder folder", directory | reparse_point, cloud_tag, ItemKind::Folder},
      {"deduplicated file", normal | reparse_point, dedup_tag, ItemKind::File},
      {"a tag without the reparse attribute", normal, symlink_tag, ItemKind::File},
      {"device", device, 0, ItemKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_item_kind(c.attributes, c.tag), c.kind) << c.what;
}

// A folder holding one of each kind.
struct Items {
  // Must stay declared before root, because members are initialised in declaration order and root
  // is taken from scratch.path().
  ScratchFolder scratch;
  fs::path root = scratch.path();

  Items() {
    write_file_bytes(root / "file", "12345");
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "file", root / "file-link");
    fs::create_directory_symlink(root / "folder", root / "folder-link");
    // The target is never created by this fixture, so the link dangles. Later checks rely on that
    // name staying absent.
    fs::create_symlink(root / "nowhere", root / "dangling");
    ::mkfifo((root / "pipe").c_str(), 0600);
  }
};

TEST(ReadItemInfo, ReportsTheItemItselfNeverWhatALinkNames) {
  Items items;
  struct Case {
    const char* name;
    ItemKind kind;
  };
  const Case cases[] = {
      {"file", ItemKind::File},        {"folder", ItemKind::Folder}, {"file-link", ItemKind::Link},
      {"folder-link", ItemKind::Link}, {"dangling", ItemKind::Link}, {"pipe", ItemKind::Other},
  };
  for (const Case& c : cases) {
    const auto info = read_item_info(items.root / c.name);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->kind, c.kind) << c.name;
  }
  // A missing name gives an empty result here, unlike the listing and opening calls, which report
  // ENOENT.
  EXPECT_FALSE(read_item_info(items.root / "missing"));
}

TEST(ReadItemInfo, GivesSizeAndLastWriteTimeInMilliseconds) {
  Items items;
  const fs::path file = items.root / "file";
  struct Case {
    timespec written;
    std::uint64_t ms;
  };
  // Times are cut down to whole milliseconds, not rounded: 123'456'789 ns adds 123 ms, and 999'999
  // ns adds none. The stamp is unsigned, so five seconds before the epoch is expected as 0 and not
  // as a huge wrapped number.
  const Case cases[] = {
      {{1'700'000'000, 123'456'789}, 1'700'000'000'123}, {{0, 999'999}, 0}, {{-5, 0}, 0},  // before 1970
  };
  for (const Case& c : cases) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value, so only the second one matters to the check.
    const timespec times[2] = {c.written, c.written};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto info = read_item_info(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stamp, (FileStamp{.size = 5, .modifiedMs = c.ms}));
  }
}

TEST(ListFolder, NamesEveryItemWithItsOwnKind) {
  Items items;
  auto listed = list_folder(items.root);
  ASSERT_TRUE(listed) << listed.error().full();
  // The first check rules out an error; this one rules out the empty success that means "not a
  // folder". Only then may the items be reached with a double dereference.
  ASSERT_TRUE(*listed);
  std::vector<std::pair<std::string, ItemKind>> found;
  for (const auto& item : **listed) found.emplace_back(item.name.string(), item.kind);
  // Directory order is unspecified, so the pairs are sorted by name before they are compared. The
  // expected list has to be kept in that same order.
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, ItemKind>>{{"dangling", ItemKind::Link},
                                                                  {"file", ItemKind::File},
                                                                  {"file-link", ItemKind::Link},
                                                                  {"folder", ItemKind::Folder},
                                                                  {"folder-link", ItemKind::Link},
                                                                  {"pipe", ItemKind::Other}}));

  // What is no longer a folder is nothing to list; what is gone is an error.
  for (const char* name : {"folder-link", "file"}) {
    // A link to a folder counts as not a folder, so a listing never descends through it.
    auto other = list_folder(items.root / name);
    ASSERT_TRUE(other) << name;
    EXPECT_FALSE(*other) << name;
  }
  auto missing = list_folder(items.root / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code()->value(), ENOENT);
}

TEST(OpenFileToRead, OpensOnlyARegularFileAndNeverWaitsOnAPipe) {
  Items items;
  // Opening a pipe for reading normally blocks until a writer appears, and nothing here writes to
  // it. A blocking open would therefore hang this test instead of failing it.
  auto file = open_file_to_read(items.root / "file");
  ASSERT_TRUE(file && *file);
  // The file holds five bytes, so a three-byte buffer is filled once, then gets the remaining two,
  // and then 0 marks the end.
  std::vector<std::uint8_t> buffer(3);
  EXPECT_EQ(*(*file)->read(buffer), 3u);
  EXPECT_EQ(*(*file)->read(buffer), 2u);
  EXPECT_EQ(*(*file)->read(buffer), 0u);

  for (const char* name : {"pipe", "file-link", "folder-link", "dangling", "folder"}) {
    auto other = open_file_to_read(items.root / name);
    ASSERT_TRUE(other) << name << ": " << other.error().full();
    EXPECT_FALSE(*other) << name;
  }
  auto missing = open_file_to_read(items.root / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code()->value(), ENOENT);
}

TEST(NewFile, IsCreatedOwnerOnlyAndNeverWritesThroughWhatIsThere) {
  Items items;
  const fs::path fresh = items.root / "fresh";
  const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
  ASSERT_TRUE(write_new_file(fresh, bytes));
  EXPECT_EQ(read_file_bytes(fresh), "abc");
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // An existing file, a link planted under the name (even a dangling one) and a pipe are all refused, and
  // what they name stays as it was.
  for (const char* name : {"file", "file-link", "dangling", "pipe"}) {
    const auto created = NewFile::create(items.root / name);
    ASSERT_FALSE(created) << name;
    EXPECT_EQ(created.error().os_code()->value(), EEXIST) << name;
  }
  EXPECT_EQ(read_file_bytes(items.root / "file"), "12345");
  // Shows that the refused create did not follow the dangling link and make its target.
  EXPECT_FALSE(fs::exists(items.root / "nowhere"));
}

TEST(NewFile, WritesAtOffsetsAndReportsItsStamp) {
  ScratchFolder scratch;
  auto file = NewFile::create(scratch.path() / "out");
  ASSERT_TRUE(file);
  const std::vector<std::uint8_t> tail = {'x', 'y'};
  const std::vector<std::uint8_t> head = {'a', 'b', 'c', 'd'};
  // The tail goes in first, leaving a gap at offsets 0 to 3 that the next write fills. The size is
  // then 4 + 2 = 6.
  ASSERT_TRUE(file->write_at(4, tail));
  ASSERT_TRUE(file->write_at(0, head));
  const auto stamp = file->stamp();
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 6u);
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_file_bytes(scratch.path() / "out"), "abcdxy");
  // The stamp was taken before the close, so this also requires that closing leaves the
  // modification time alone.
  EXPECT_EQ(stamp->modifiedMs, read_item_info(scratch.path() / "out")->stamp.modifiedMs);
}

TEST(NewFile, WritesPiecesInOrderFromAnOffsetAlsoPastOneSystemCallsWorth) {
  ScratchFolder scratch;
  auto file = NewFile::create(scratch.path() / "out");
  ASSERT_TRUE(file);
  const std::vector<std::uint8_t> head = {'1', '2'};
  ASSERT_TRUE(file->write_at(0, head));
  // More pieces than one gathered write takes, empty ones among them.
  std::string expected = "12";
  std::vector<std::uint8_t> letters;
  for (int i = 0; i < 3000; ++i) letters.push_back(static_cast<std::uint8_t>('a' + i % 26));
  // The pieces are views into letters, which must therefore be complete before the first span is
  // taken and must not grow afterwards. 3000 letters in twos give 1500 filled pieces, and the
  // empty one after each brings the total to 3000.
  std::vector<std::span<const std::uint8_t>> pieces;
  for (std::size_t at = 0; at < letters.size(); at += 2) {
    pieces.push_back(std::span(letters).subspan(at, 2));
    pieces.emplace_back();
    expected.append(letters.begin() + static_cast<std::ptrdiff_t>(at),
                    letters.begin() + static_cast<std::ptrdiff_t>(at + 2));
  }
  // Offset 2 is just behind the two bytes already written, so a lost, repeated or reordered piece
  // shows up in the comparison.
  ASSERT_TRUE(file->write_pieces_at(2, pieces));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_file_bytes(scratch.path() / "out"), expected);
}

}  // namespace
