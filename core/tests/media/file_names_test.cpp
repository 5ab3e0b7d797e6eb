/*
 * Checks how a name received from elsewhere becomes a usable file name, and how downloads are then
 * placed in a folder. The sanitiser is tested as a pure text function from a table, while the
 * DownloadFolder tests work on real files in a scratch folder. The parts depend on each other
 * through lengths and the partial suffix: a sanitised name must leave room for a number and that
 * suffix, and must not itself end in the suffix, because the stale cleanup deletes old files by
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "media/file_names.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::media;
namespace fs = std::filesystem;

namespace {

// The count is of copies, not bytes: repeat("가", 66) is 198 bytes, since each of these characters
// takes three in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One input with the result expected under each rule set; the two differ where Windows reserves
// device names or refuses a trailing dot or space.
struct NameCase {
  std::string what;
  std::string input;
  std::string posix;
  std::string windows;
};

}  // namespace

TEST(SanitizeFileName, MakesOnePlainName) {
  // Two limits apply, 180 scalar values and 200 bytes, and whichever is met first cuts the name.
  // For "가" that is 66 characters, 198 bytes, as a 67th would make 201. The Windows prefix counts
  // too: "con." with 65 of them and "x" is exactly 200 bytes, so adding "_" pushes out the "x".
  // Steps can also undo each other's work: "con.", 174 letters and ".b" make 180, the prefix
  // forces out the "b", and the dot then left at the end is trimmed as well.
  const NameCase cases[] = {
      {"relative path", "../../docs/notes.txt", "notes.txt", "notes.txt"},
      {"Windows path", "C:\\Users\\x\\report.pdf", "report.pdf", "report.pdf"},
      {"trailing separator", "a/b/", "file", "file"},
      {"empty", "", "file", "file"},
      {"reserved characters", "what?.txt", "what_.txt", "what_.txt"},
      {"more reserved characters", "a|b*c<d>e:\"f\"", "a_b_c_d_e__f_", "a_b_c_d_e__f_"},
      {"only dots", "...", "file", "file"},
      {"only spaces", "   ", "file", "file"},
      {"control characters are replaced, not trimmed", "\tname\n", "_name_", "_name_"},
      {"DEL and C1 controls, even the white-space one", "\x7F\xC2\x85x\xC2\x9F\xC2\xA0", "__x_", "__x_"},
      {"white space before dots", " .x. ", "x", "x"},
      {"dots before white space", ". x", " x", " x"},
      {"a dot-trim that leaves a space", ". .", " ", "file"},
      {"trailing dot and space left by the dot trim", "name. .", "name. ", "name"},
      {"non-ASCII white space", "\u3000보고서.txt\u3000", "보고서.txt", "보고서.txt"},
      {"ill-formed UTF-8",
       "\xFF"
       "a.txt",
       "\uFFFD"
       "a.txt",
       "\uFFFD"
       "a.txt"},
      {"device name", "CON", "CON", "_CON"},
      {"device name, any case, with extensions", "lpt9.tar.gz", "lpt9.tar.gz", "_lpt9.tar.gz"},
      {"device name with spaces before the extension", "Nul .txt", "Nul .txt", "_Nul .txt"},
      {"device name with a superscript digit", "COM\u00B9.log", "COM\u00B9.log", "_COM\u00B9.log"},
      {"device names with the digit 0", "COM0", "COM0", "_COM0"},
      {"device names with the digit 0, with an extension", "lpt0.txt", "lpt0.txt", "_lpt0.txt"},
      {"console input device", "CONIN$", "CONIN$", "_CONIN$"},
      {"console output device, any case, with an extension", "conout$.log", "conout$.log", "_conout$.log"},
      {"not device names", "COM0 COM10 CONSOLE.txt", "COM0 COM10 CONSOLE.txt", "COM0 COM10 CONSOLE.txt"},
      {"console names need the dollar", "CONIN.txt", "CONIN.txt", "CONIN.txt"},
      {"device name only as a prefix", "auxiliary", "auxiliary", "auxiliary"},
      {"180 scalar values are kept whole", repeat("a", 180), repeat("a", 180), repeat("a", 180)},
      {"longer names are cut at 180 scalar values", repeat("a", 200), repeat("a", 180), repeat("a", 180)},
      {"Korean names are cut at 200 bytes", repeat("가", 180), repeat("가", 66), repeat("가", 66)},
      {"emoji names are cut at 200 bytes", repeat("\U0001F600", 60), repeat("\U0001F600", 50),
       repeat("\U0001F600", 50)},
      {"the byte cut keeps whole characters", "a" + repeat("\U0001F600", 50), "a" + repeat("\U0001F600", 49),
       "a" + repeat("\U0001F600", 49)},
      {"the prefix pushes past 200 bytes", "con." + repeat("가", 65) + "x", "con." + repeat("가", 65) + "x",
       "_con." + repeat("가", 65)},
      {"bidirectional override", "evil\u202Etxt.exe", "evil_txt.exe", "evil_txt.exe"},
      {"every embedding, override and isolate", "\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       "_________", "_________"},
      {"their neighbours stay", "a\u2029\u202F\u2065\u206Ab", "a\u2029\u202F\u2065\u206Ab",
       "a\u2029\u202F\u2065\u206Ab"},
      {"the partial suffix", "movie.mkv.vmpart", "movie.mkv_vmpart", "movie.mkv_vmpart"},
      {"the partial suffix left by the dot trim", "x.vmpart.", "x_vmpart", "x_vmpart"},
      {"the partial suffix left by the cut", repeat("a", 173) + ".vmpartZ", repeat("a", 173) + "_vmpart",
       repeat("a", 173) + "_vmpart"},
      {"the partial suffix behind a device name", "CON.vmpart", "CON_vmpart", "_CON_vmpart"},
      {"the partial suffix in capitals stays", "x.VMPART", "x.VMPART", "x.VMPART"},
      {"the cut may leave a space", repeat("a", 179) + " b", repeat("a", 179) + " ", repeat("a", 179)},
      {"the cut may leave a device name", "CON" + repeat(" ", 177) + "x", "CON" + repeat(" ", 177), "_CON"},
      {"the prefix pushes past 180", "con." + repeat("a", 174) + ".b", "con." + repeat("a", 174) + ".b",
       "_con." + repeat("a", 174)},
  };
  // The rule set is passed explicitly, so both columns are checked on whichever platform runs the
  // test.
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.input, NameRules::Posix), c.posix) << c.what;
    EXPECT_EQ(sanitize_file_name(c.input, NameRules::Windows), c.windows) << c.what;
  }
}

// GoogleTest builds a new fixture for each test, so no test sees names taken by another.
class DownloadFolder : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // when this returns.
  void create(const std::string& name) { std::ofstream(folder.path() / name).put('x'); }
  // Returns only the last component, after checking that the proposed path stays directly inside
  // the folder. Tests that need a proposed name to be taken create it themselves.
  std::string unique(std::string_view name) {
    const fs::path path = unique_download_path(folder.path(), name);
    EXPECT_EQ(path.parent_path(), folder.path());
    return path.filename().string();
  }

  velmoranth_test::ScratchFolder folder;
};

TEST_F(DownloadFolder, NumbersTakenNamesBeforeTheLastDot) {
  EXPECT_EQ(unique("photo.jpg"), "photo.jpg");
  create("photo.jpg");
  EXPECT_EQ(unique("photo.jpg"), "photo (1).jpg");
  create("photo (1).jpg");
  EXPECT_EQ(unique("photo.jpg"), "photo (2).jpg");

  // These cover no dot, several dots, and a dot only at the start; the last counts as having no
  // extension, so its number goes at the end.
  for (const std::string name : {"README", "archive.tar.gz", ".bashrc"}) create(name);
  EXPECT_EQ(unique("README"), "README (1)");
  EXPECT_EQ(unique("archive.tar.gz"), "archive.tar (1).gz");
  EXPECT_EQ(unique(".bashrc"), ".bashrc (1)");
}

// A name the file system refuses would lose the whole transfer at its final step. Every name here, numbered
// and with the partial suffix, is created for real.
TEST_F(DownloadFolder, TheLongestNamesStillTakeANumberAndThePartialSuffix) {
  const std::string names[] = {
      sanitize_file_name(repeat("가", 180) + ".txt"),
      sanitize_file_name(repeat("\U0001F600", 180)),
      sanitize_file_name("x" + repeat("\U0001F600", 100) + ".tar.gz"),
      // Longer than the sanitiser leaves: the stem is cut further, at a character boundary.
      repeat("가", 81) + ".txt",
  };
  for (const std::string& name : names) {
    create(name);
    const std::string numbered = unique(name);
    ASSERT_NE(numbered, name);
    // 255 bytes is the usual limit for one name, and it has to hold for the longer form with the
    // partial suffix.
    EXPECT_LE(numbered.size() + partial_file_suffix.size(), 255u) << numbered;
    // If the file system refuses the name, the open fails and the stream converts to false.
    EXPECT_TRUE(std::ofstream(folder.path() / (numbered + std::string(partial_file_suffix))).put('x'))
        << numbered;
    EXPECT_TRUE(std::ofstream(folder.path() / numbered).put('x')) << numbered;
  }
  // The loop took the plain name and number 1, so 2 is next. With 80 characters the name has 240 +
  // 8 = 248 bytes, and the seven of ".vmpart" bring it to exactly 255; an 81st character would not
  // fit.
  EXPECT_EQ(unique(repeat("가", 81) + ".txt"), repeat("가", 80) + " (2).txt");
}

TEST_F(DownloadFolder, FolderAndDanglingLinkCountAsTakenAndFree) {
  fs::create_directory(folder.path() / "album");
  EXPECT_EQ(unique("album"), "album (1)");
  // Metadata is read through links: a link to nothing is a free name.
  fs::create_symlink(folder.path() / "missing", folder.path() / "link.txt");
  EXPECT_EQ(unique("link.txt"), "link.txt");
}

TEST_F(DownloadFolder, MissingFolderGivesTheNameItself) {
  // Nothing can be taken in a folder that does not exist, so the name comes back without a number
  // and without an error.
  EXPECT_EQ(unique_download_path(folder.path() / "not-yet", "a.txt"), folder.path() / "not-yet" / "a.txt");
}

TEST_F(DownloadFolder, RemovesPartialsOlderThanADay) {
  using namespace std::chrono;
  // The current time is passed in instead of read from the clock, so a file can sit exactly on the
  // boundary: 24 hours is kept, one second more is removed.
  const system_clock::time_point now = sys_days(year(2031) / 3 / 14) + hours(15) + nanoseconds(926535897);
  const struct {
    std::string name;
    system_clock::duration age;
    bool removed;
  } files[] = {
      {"old.vmpart", hours(25), true},       {"just-over.vmpart", hours(24) + seconds(1), true},
      {".vmpart", hours(25), true},          {"exactly-a-day.vmpart", hours(24), false},
      {"young.vmpart", hours(23), false},    {"future.vmpart", -hours(1), false},
      {"capitals.VMPART", hours(25), false}, {"old.vmpart.txt", hours(25), false},
      {"old.txt", hours(25), false},
  };
  for (const auto& file : files) {
    create(file.name);
    // The time is set after the file is written, because writing would move it to the present.
    fs::last_write_time(folder.path() / file.name, file_clock::from_sys(now - file.age));
  }
  // Old enough and with the right suffix, but a folder, so it must survive the cleanup.
  fs::create_directory(folder.path() / "folder.vmpart");
  fs::last_write_time(folder.path() / "folder.vmpart", file_clock::from_sys(now - hours(25)));

  remove_stale_partials(folder.path(), now);

  for (const auto& file : files) EXPECT_EQ(fs::exists(folder.path() / file.name), !file.removed) << file.name;
  EXPECT_TRUE(fs::exists(folder.path() / "folder.vmpart"));
  // A download folder that was not created yet is an ordinary state for the cleanup, not an error.
  EXPECT_NO_THROW(remove_stale_partials(folder.path() / "not-yet", now));
}
