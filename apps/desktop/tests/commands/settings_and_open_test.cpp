/*
 * Runs the settings command and the commands that open files and folders, checking the reply
 * together with its side effects. For settings these are the stored record and the hot keys
 * registered with the fixture's fake; for opening, the calls its fake opener recorded. Each test
 * calls prepare() before its first command, since the engine and its state come from there.
 * Refused calls are followed by checks that nothing changed, or that the opener was not reached.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"

namespace velmoranth_test {
namespace {

namespace engine_ns = velmoranth_core::engine;
namespace platform = velmoranth_desktop_lib::platform;
using velmoranth_core::store::ClipKind;
using velmoranth_core::store::HistoryEntry;

constexpr std::uint32_t ctrl_alt_v_id = 0x90028;

class SettingsCommand : public CommandsFixture {
 protected:
  void SetUp() override { prepare(); }
  // Returns a copy taken under with_state, so a value kept from before a command can be compared
  // with the state after it.
  velmoranth_core::store::Settings settings() const {
    return engine->with_state([](const engine_ns::EngineState& state) { return state.config.settings; });
  }
};

TEST_F(SettingsCommand, AnUnknownShortcutStillSavesTheRestAndKeepsTheOldShortcut) {
  // Must succeed first: it registers the shortcut that has to survive the refused one below.
  ASSERT_EQ(answer("update_settings", R"({"settings":{"quickShortcut":"ctrl+alt+v"}})"), success("null"));
  // The reply is a failure, yet the record is stored in full, even the shortcut text f13. Only the
  // registration stays behind, so the stored shortcut and the active one differ after this call.
  EXPECT_EQ(
      answer("update_settings", R"({"settings":{"quickShortcut":"f13","historyLimit":50,"theme":"dark"}})"),
      failure("알 수 없는 단축키: f13"));
  EXPECT_EQ(settings().historyLimit, 50u);
  EXPECT_EQ(settings().theme, "dark");
  EXPECT_EQ(settings().quickShortcut, "f13");
  EXPECT_TRUE(hot_keys->press(ctrl_alt_v_id));
}

TEST_F(SettingsCommand, EmptySettingsTakeTheDefaultsAndRegisterCtrlShiftV) {
  // Read before the update, because a settings object without deviceName keeps the current name,
  // while historyLimit falls back to its default of 200.
  const std::string name = settings().deviceName;
  EXPECT_EQ(answer("update_settings", R"({"settings":{}})"), success("null"));
  EXPECT_EQ(settings().deviceName, name);
  EXPECT_EQ(settings().historyLimit, 200u);
  // The id joins the two other values: 0x208 shifted left by 16 bits is 0x2080000, and key code 40
  // (0x28) added to it gives 0x2080028.
  EXPECT_EQ(hot_keys->registered(), (std::vector<velmoranth_desktop_lib::quick::HotKeyDesc>{
                                        {.modifiers = 0x208, .hotkey_id = 0x2080028, .key_code = 40}}));
}

TEST_F(SettingsCommand, ABadRecordChangesNothing) {
  const auto before = settings();
  // The theme is valid but the excluded application has no name. The record is read as a whole
  // before anything is applied, so the theme must not change either.
  const auto reply =
      answer("update_settings", R"({"settings":{"theme":"dark","excludedApps":[{"id":"a.exe"}]}})");
  EXPECT_FALSE(reply.success);
  EXPECT_TRUE(
      reply.body.starts_with("invalid args `settings` for command `update_settings`: missing field `name`"))
      << reply.body;
  EXPECT_EQ(settings(), before);
  // No hot key call at all may happen, not even one that removes and restores the old shortcut.
  EXPECT_TRUE(hot_keys->calls().empty());
}

// The settings, and each excluded application in them, may also come as arrays of their values in field
// order; a short settings array leaves the rest at their defaults.
TEST_F(SettingsCommand, TakesTheRecordsAlsoAsArraysOfTheirValues) {
  // All 14 fields are given in order, with values chosen to be told apart from a skipped field
  // where possible. The excluded applications mix both forms, one as an array and one as an
  // object.
  ASSERT_EQ(answer("update_settings",
                   R"({"settings":["Den PC",false,false,false,false,7,300,true,)"
                   R"([["a.exe","A"],{"id":"b.exe","name":"B"}],"ctrl+alt+v",true,true,false,"light"]})"),
            success("null"));
  velmoranth_core::store::Settings expected;
  expected.deviceName = "Den PC";
  expected.autoSend = false;
  expected.autoReceive = false;
  expected.syncImages = false;
  expected.syncFiles = false;
  expected.maxAutoFileMb = 7;
  expected.historyLimit = 300;
  expected.expireSensitive = true;
  expected.excludedApps = {{"a.exe", "A"}, {"b.exe", "B"}};
  expected.quickShortcut = "ctrl+alt+v";
  expected.quickAutoPaste = true;
  expected.onboarded = true;
  expected.cleanLinks = false;
  expected.theme = "light";
  EXPECT_EQ(settings(), expected);

  ASSERT_EQ(answer("update_settings", R"({"settings":["Short"]})"), success("null"));
  // The expected record starts from fresh defaults, so the short array replaces the earlier
  // settings instead of being merged into them: the history limit of 300 must be gone.
  velmoranth_core::store::Settings short_form;
  short_form.deviceName = "Short";
  EXPECT_EQ(settings(), short_form);

  const std::string refused = "invalid args `settings` for command `update_settings`: ";
  // For a wrong length the column is that of the closing bracket, as only there the number of
  // elements is known. For a wrong type it is the end of the value: "yes" fills columns 18 to 22,
  // so the error says 22.
  const std::pair<const char*, std::string> bad[] = {
      {R"({"settings":["x",true,true,true,true,1,20,true,[],"",true,true,true,"dark",1]})",
       "invalid length 15, expected fewer elements in array at line 1 column 77"},
      {R"({"settings":["x",true,true,true,true,1,20,true,[["a.exe"]]]})",
       "invalid length 1, expected struct AppRef with 2 elements at line 1 column 57"},
      {R"({"settings":["x",true,true,true,true,1,20,true,[["a.exe","A","more"]]]})",
       "invalid length 3, expected fewer elements in array at line 1 column 68"},
      {R"({"settings":["x","yes"]})", "invalid type: string \"yes\", expected a boolean at line 1 column 22"},
  };
  for (const auto& [call, reason] : bad) {
    const auto reply = answer("update_settings", call);
    EXPECT_FALSE(reply.success) << call;
    EXPECT_EQ(reply.body, failure(refused + reason).body) << call;
    // Compared after each refused call, so a partly applied array would be caught at the call that
    // caused it.
    EXPECT_EQ(settings(), short_form) << call;
  }
}

class OpenCommands : public CommandsFixture {
 protected:
  HistoryEntry file_entry(std::string id, const std::filesystem::path& path) {
    HistoryEntry entry;
    entry.id = std::move(id);
    entry.kind = ClipKind::File;
    entry.path = path.string();
    return entry;
  }
};

TEST_F(OpenCommands, OpenAndRevealHandTheEntrysFileToTheOpenerWhileItIsThere) {
  // Quotes, a space and $(name) would be changed by a shell, so the opener must receive the path
  // exactly as it is.
  const auto file = harness.folder.path() / "a \"quoted\" $(name).txt";
  std::ofstream(file) << "x";
  // This file is never created; its entry stands for one whose file has gone since it was
  // recorded.
  const auto moved = harness.folder.path() / "moved.txt";
  HistoryEntry text;
  text.id = "text";
  text.text = "words";
  prepare({}, {file_entry("here", file), file_entry("moved", moved), text});

  EXPECT_EQ(answer("open_item", R"({"id":"here"})"), success("null"));
  EXPECT_EQ(answer("reveal_item", R"({"id":"here"})"), success("null"));
  // A file that is gone, an entry without a path and an id nobody knows all give the same reply.
  for (const char* id : {"moved", "text", "unknown"}) {
    EXPECT_EQ(answer("open_item", std::string(R"({"id":")") + id + "\"}"), failure("파일이 없습니다")) << id;
    EXPECT_EQ(answer("reveal_item", std::string(R"({"id":")") + id + "\"}"), failure("파일이 없습니다"))
        << id;
  }
  // Exactly two calls: the six refused ones above must not have reached the opener.
  EXPECT_EQ(opener->calls(), (std::vector<platform::OpenerCall>{{platform::OpenerAction::Open, file},
                                                                {platform::OpenerAction::Reveal, file}}));
  // When the opener itself fails, its text becomes the reply unchanged.
  opener->fail_with("no application for this file");
  EXPECT_EQ(answer("open_item", R"({"id":"here"})"), failure("no application for this file"));
}

TEST_F(OpenCommands, OpenDownloadsRecreatesItsFolder) {
  prepare();
  const std::filesystem::path folder = (*engine)->downloadDir;
  std::filesystem::remove_all(folder);
  EXPECT_EQ(answer("open_downloads"), success("null"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(opener->calls(),
            (std::vector<platform::OpenerCall>{{platform::OpenerAction::OpenFolder, folder}}));
}

TEST_F(OpenCommands, OpenDownloadsReportsAFolderThatCannotBeMade) {
  prepare();
  const std::filesystem::path folder = (*engine)->downloadDir;
  std::filesystem::remove_all(folder);
  // The temporary stream closes at the end of this statement, so a plain file already occupies the
  // folder's path when the command runs.
  std::ofstream(folder) << "a file where the folder goes";
  const auto reply = answer("open_downloads");
  EXPECT_FALSE(reply.success);
  // The system's wording can differ, so only the presence of some text is checked.
  EXPECT_FALSE(reply.body.empty());
  EXPECT_TRUE(opener->calls().empty());
}

}  // namespace
}  // namespace velmoranth_test
