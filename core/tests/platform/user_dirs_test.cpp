/*
 * Checks how the downloads folder and the XDG base folders are worked out from configuration text
 * and from environment values passed in as plain C strings. The first test hands text straight to
 * the entry parser with a fixed home. The second writes real files under a scratch folder and goes
 * through the whole lookup, each step building on the files left by the one before. The third runs
 * the data and configuration lookups side by side on the same inputs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/user_dirs.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::platform::xdg;
namespace fs = std::filesystem;

TEST(UserDirs, ReadsTheDownloadEntry) {
  const fs::path home = "/home/kim";
  const struct {
    std::string what;
    std::string text;
    // No value means the text holds no usable entry. An invalid line does not cancel an earlier
    // valid one: with "one", "two" and then "relative", the answer stays home / "two".
    std::optional<fs::path> expected;
  } cases[] = {
      {"as written by the tool",
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/받은 파일\"\n",
       home / "받은 파일"},
      {"absolute path", "XDG_DOWNLOAD_DIR=\"/data/incoming\"", fs::path("/data/incoming")},
      {"the home folder itself", "XDG_DOWNLOAD_DIR=\"$HOME\"", home},
      {"the home folder with a slash", "XDG_DOWNLOAD_DIR=\"$HOME/\"", home},
      {"blanks around '=' and escapes", "  XDG_DOWNLOAD_DIR = \"$HOME/a \\\"b\\\" \\\\c\"\r\n",
       home / "a \"b\" \\c"},
      {"the last valid line wins",
       "XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"$HOME/two\"\n"
       "XDG_DOWNLOAD_DIR=\"relative\"\n",
       home / "two"},
      {"relative value", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"other variable in $HOME's place", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"", std::nullopt},
      {"unquoted value", "XDG_DOWNLOAD_DIR=$HOME/x", std::nullopt},
      {"unterminated value", "XDG_DOWNLOAD_DIR=\"$HOME/x\nfoo\"", std::nullopt},
      {"commented out", "#XDG_DOWNLOAD_DIR=\"$HOME/x\"", std::nullopt},
      {"another entry only", "XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
      {"longer key", "XDG_DOWNLOAD_DIRS=\"$HOME/x\"", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(download_dir_entry(c.text, home), c.expected) << c.what;
}

TEST(UserDirs, ChoosesTheConfigurationFolderThenFallsBackToDownloads) {
  velmoranth_test::ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path config = scratch.path() / "config";
  fs::create_directories(home / ".config");
  fs::create_directories(config);
  // Named strings keep the characters alive, since the calls below take bare pointers from
  // c_str().
  const std::string home_text = home.string();
  const std::string config_text = config.string();

  // No file anywhere.
  EXPECT_EQ(downloads_folder_from(nullptr, home_text.c_str()), home / "Downloads");

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/from-home-config\"\n";
  EXPECT_EQ(downloads_folder_from(nullptr, home_text.c_str()), home / "from-home-config");
  EXPECT_EQ(downloads_folder_from("", home_text.c_str()), home / "from-home-config");
  // Null, empty and relative values all count as unset, so the lookup goes on to .config under
  // home.
  EXPECT_EQ(downloads_folder_from("relative/config", home_text.c_str()), home / "from-home-config");
  // XDG_CONFIG_HOME names a folder without the file: nothing there, so the default.
  EXPECT_EQ(downloads_folder_from(config_text.c_str(), home_text.c_str()), home / "Downloads");

  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/drop\"\n";
  EXPECT_EQ(downloads_folder_from(config_text.c_str(), home_text.c_str()), fs::path("/srv/drop"));

  // Opening the stream again truncates the file, so the earlier /srv/drop entry is gone. A file
  // with no usable entry ends at the default, just like a missing file.
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"nowhere\"\n";
  EXPECT_EQ(downloads_folder_from(config_text.c_str(), home_text.c_str()), home / "Downloads");

  // The default is built from home, so without an absolute home there is nothing to return.
  EXPECT_EQ(downloads_folder_from(config_text.c_str(), nullptr), std::nullopt);
  EXPECT_EQ(downloads_folder_from(config_text.c_str(), ""), std::nullopt);
  EXPECT_EQ(downloads_folder_from(config_text.c_str(), "relative/home"), std::nullopt);
}

TEST(UserDirs, BaseFoldersTakeOnlyAbsoluteValues) {
  const struct {
    const char* value;
    const char* home;
    std::optional<fs::path> data;
    // The two lookups differ only in the fallback under home. An absolute value wins outright and
    // needs no home at all, as the second case shows.
    std::optional<fs::path> config;
  } cases[] = {
      {"/srv/xdg", "/home/kim", fs::path("/srv/xdg"), fs::path("/srv/xdg")},
      {"/srv/xdg", nullptr, fs::path("/srv/xdg"), fs::path("/srv/xdg")},
      {nullptr, "/home/kim", fs::path("/home/kim/.local/share"), fs::path("/home/kim/.config")},
      {"", "/home/kim", fs::path("/home/kim/.local/share"), fs::path("/home/kim/.config")},
      {"relative/xdg", "/home/kim", fs::path("/home/kim/.local/share"), fs::path("/home/kim/.config")},
      {nullptr, "relative/home", std::nullopt, std::nullopt},
      {nullptr, "", std::nullopt, std::nullopt},
      {nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.value ? c.value : "(unset)") + " / " + (c.home ? c.home : "(unset)");
    EXPECT_EQ(data_home_from(c.value, c.home), c.data) << what;
    EXPECT_EQ(config_home_from(c.value, c.home), c.config) << what;
  }
}
