/*
 * Checks starting the application at login through a desktop entry file: how the command line is
 * written, how an existing entry is judged, and how the manager creates, reads and removes it. The
 * file is the only state, so is_enabled reads it again each time and notices a change made by
 * another program. The tests work in scratch folders and compare the exact text written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "autostart/autostart.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_desktop_lib::autostart;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(Autostart, QuotesExecArgumentsByTheDesktopEntryRules) {
  // One backslash in the argument becomes two by the quoting and four by the string value. A
  // percent sign is doubled with or without quotes, because a single one starts a field code in
  // Exec. A newline forces quotes but is escaped only once, by the string value.
  const struct {
    std::string argument;
    std::string written;
  } cases[] = {
      {"/usr/bin/velmoranth", "/usr/bin/velmoranth"},
      {"--hidden", "--hidden"},
      {"/opt/My Apps/velmoranth", "\"/opt/My Apps/velmoranth\""},
      {"/opt/클립/velmoranth", "/opt/클립/velmoranth"},
      // The escapes of the quoting are escaped again as a string value: the file holds \\" for \".
      {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
      {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
      // The quoting escapes the backslash, and the string value escapes both again.
      {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
      {"/opt/100%", "/opt/100%%"},
      {"/opt/100% sure", "\"/opt/100%% sure\""},
      {"/opt/new\nline", "\"/opt/new\\nline\""},
      {"/opt/it's", "\"/opt/it's\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    const auto written = exec_argument(c.argument);
    ASSERT_TRUE(written.ok()) << c.argument;
    EXPECT_EQ(*written, c.written) << c.argument;
  }
  // Text that is not UTF-8 and text with a NUL are refused, not altered. The length 8 is given
  // because the string would otherwise end at the NUL and pass as /opt/a.
  EXPECT_FALSE(exec_argument("/opt/\xff").ok());
  EXPECT_FALSE(exec_argument(std::string("/opt/a\0b", 8)).ok());
}

TEST(Autostart, HiddenTrueInTheEntryGroupSwitchesTheStartOff) {
  // Only lines inside the [Desktop Entry] group count, and the last Hidden there wins. Spaces
  // around the equals sign, a carriage return and a missing final newline are tolerated, but the
  // value must be exactly true in lower case.
  const struct {
    const char* text;
    bool hidden;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\n", false},
      {"[Desktop Entry]\nHidden=true\n", true},
      {"[Desktop Entry]\nHidden = true\r\n", true},
      {"[Desktop Entry]\nHidden=false\n", false},
      {"[Desktop Entry]\nHidden=True\n", false},
      {"[Desktop Entry]\nHidden=true\nHidden=false\n", false},
      {"[Desktop Entry]\nX-Hidden=true\n", false},
      {"[Desktop Entry]\n#Hidden=true\n", false},
      {"[Desktop Action x]\nHidden=true\n", false},
      {"[Desktop Action x]\n[Desktop Entry]\nHidden=true", true},
      {"Hidden=true\n[Desktop Entry]\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_hidden(c.text), c.hidden) << c.text;
}

TEST(Autostart, EnablesAndDisablesTheEntry) {
  velmoranth_test::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "config" / "autostart";
  const AutostartManager manager(folder, "/opt/Velmoranth App/velmoranth", {"--hidden"});
  const fs::path entry = folder / "dev.velmoranth.desktop.desktop";
  ASSERT_EQ(manager.entry_path(), entry);

  // Fresh: no folder, no entry.
  auto enabled = manager.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(*enabled);

  // Neither the autostart folder nor its parent exists yet, so enabling has to create both.
  ASSERT_TRUE(manager.enable().ok());
  EXPECT_EQ(read_text(entry),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Velmoranth\n"
            "Exec=\"/opt/Velmoranth App/velmoranth\" --hidden\nTerminal=false\n");
  // No temporary file may stay beside the entry once it is written.
  EXPECT_FALSE(fs::exists(entry.native() + ".tmp"));
  enabled = manager.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_TRUE(*enabled);

  // The user (or the desktop's settings) switches it off in the file.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  enabled = manager.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(*enabled);

  // Enabling again writes a whole new entry.
  ASSERT_TRUE(manager.enable().ok());
  // The appended Hidden line is gone, since the entry was replaced and not edited. An error from
  // is_enabled counts as a failure through value_or.
  EXPECT_TRUE(manager.is_enabled().value_or(false));

  ASSERT_TRUE(manager.disable().ok());
  EXPECT_FALSE(fs::exists(entry));
  enabled = manager.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(*enabled);
  // Disabling twice is no error: an entry that is already absent is the state asked for.
  EXPECT_TRUE(manager.disable().ok());
}

TEST(Autostart, ReportsAnEntryItCannotRead) {
  velmoranth_test::ScratchFolder scratch;
  const AutostartManager manager(scratch.path(), "/usr/bin/velmoranth", {"--hidden"});
  // Puts a folder where the entry file belongs. It has a child because an empty folder could
  // simply be removed, and then disable would succeed.
  fs::create_directories(manager.entry_path() / "inside");
  EXPECT_FALSE(manager.is_enabled().ok());
  EXPECT_FALSE(manager.disable().ok());
  EXPECT_FALSE(manager.enable().ok());
}

TEST(Autostart, ThisProcessIsStartedFromTheConfigurationFolder) {
  velmoranth_test::ScratchFolder scratch;
  ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
  // The variable is unset again before the manager is used, so the folder must be settled during
  // this call. Unsetting it ahead of the first assertion also keeps a failure from leaking it into
  // later tests.
  auto manager = login_start({"--hidden"});
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(manager.ok()) << manager.error().full();
  EXPECT_EQ(manager->entry_path(), scratch.path() / "autostart" / "dev.velmoranth.desktop.desktop");
  ASSERT_TRUE(manager->enable().ok());
  const std::string text = read_text(manager->entry_path());
  // The running program is this test binary, wherever it was built, so its path goes through the
  // same quoting before it is compared.
  const auto program = exec_argument(fs::canonical("/proc/self/exe").native());
  ASSERT_TRUE(program.ok());
  // The newlines on both sides make this match a whole line, so extra arguments would be noticed.
  EXPECT_NE(text.find("\nExec=" + *program + " --hidden\n"), std::string::npos) << text;
}
