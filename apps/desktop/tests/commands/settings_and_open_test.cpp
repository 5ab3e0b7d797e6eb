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
  velmoranth_core::store::Settings settings() const {
    return engine->with_state([](const engine_ns::EngineState& state) { return state.config.settings; });
  }
};

TEST_F(SettingsCommand, AnUnknownShortcutStillSavesTheRestAndKeepsTheOldShortcut) {
  ASSERT_EQ(answer("update_settings", R"({"settings":{"quickShortcut":"ctrl+alt+v"}})"), success("null"));
  EXPECT_EQ(
      answer("update_settings", R"({"settings":{"quickShortcut":"f13","historyLimit":50,"theme":"dark"}})"),
      failure("알 수 없는 단축키: f13"));
  EXPECT_EQ(settings().historyLimit, 50u);
  EXPECT_EQ(settings().theme, "dark");
  EXPECT_EQ(settings().quickShortcut, "f13");
  EXPECT_TRUE(hot_keys->press(ctrl_alt_v_id));
}

TEST_F(SettingsCommand, EmptySettingsTakeTheDefaultsAndRegisterCtrlShiftV) {
  const std::string name = settings().deviceName;
  EXPECT_EQ(answer("update_settings", R"({"settings":{}})"), success("null"));
  EXPECT_EQ(settings().deviceName, name);
  EXPECT_EQ(settings().historyLimit, 200u);
  EXPECT_EQ(hot_keys->registered(), (std::vector<velmoranth_desktop_lib::quick::HotKeyDesc>{
                                        {.modifiers = 0x208, .hotkey_id = 0x2080028, .key_code = 40}}));
}

TEST_F(SettingsCommand, ABadRecordChangesNothing) {
  const auto before = settings();
  const auto reply =
      answer("update_settings", R"({"settings":{"theme":"dark","excludedApps":[{"id":"a.exe"}]}})");
  EXPECT_FALSE(reply.success);
  EXPECT_TRUE(
      reply.body.starts_with("invalid args `settings` for command `update_settings`: missing field `name`"))
      << reply.body;
  EXPECT_EQ(settings(), before);
  EXPECT_TRUE(hot_keys->calls().empty());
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
  const auto file = harness.folder.path() / "a \"quoted\" $(name).txt";
  std::ofstream(file) << "x";
  const auto moved = harness.folder.path() / "moved.txt";
  HistoryEntry text;
  text.id = "text";
  text.text = "words";
  prepare({}, {file_entry("here", file), file_entry("moved", moved), text});

  EXPECT_EQ(answer("open_item", R"({"id":"here"})"), success("null"));
  EXPECT_EQ(answer("reveal_item", R"({"id":"here"})"), success("null"));
  for (const char* id : {"moved", "text", "unknown"}) {
    EXPECT_EQ(answer("open_item", std::string(R"({"id":")") + id + "\"}"), failure("파일이 없습니다")) << id;
    EXPECT_EQ(answer("reveal_item", std::string(R"({"id":")") + id + "\"}"), failure("파일이 없습니다"))
        << id;
  }
  EXPECT_EQ(opener->calls(), (std::vector<platform::OpenerCall>{{platform::OpenerAction::Open, file},
                                                                {platform::OpenerAction::Reveal, file}}));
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
  std::ofstream(folder) << "a file where the folder goes";
  const auto reply = answer("open_downloads");
  EXPECT_FALSE(reply.success);
  EXPECT_FALSE(reply.body.empty());
  EXPECT_TRUE(opener->calls().empty());
}

}  // namespace
}  // namespace velmoranth_test
