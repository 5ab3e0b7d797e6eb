/*
 * Sends commands by name with JSON arguments through the fixture's command table and compares the
 * replies, success flag and text. SetUp prepares the engine anew for each test, so calls within
 * one test share its state and their order can matter. The first test walks a table of names,
 * argument errors and simple outcomes; the others look at the snapshot, the survey and its export,
 * a bytes payload, the running programs and pausing. An error about a wrong type or value ends in
 * a column, counted from 1, that marks the last character of the offending value.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"
#include "util/json.hpp"

namespace velmoranth_test {
namespace {

namespace commands = velmoranth_desktop_lib::commands;

class RowsDispatch : public CommandsFixture {
 protected:
  void SetUp() override { prepare(); }

  bool paused() const {
    return engine->with_state([](const velmoranth_core::engine::EngineState& state) { return state.paused; });
  }
};

// The text names the key and the command twice each: for pair and deviceId it ends in "command
// pair missing required key deviceId".
std::string missing(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}

std::string path_args(const std::filesystem::path& path) {
  // Uses the JSON writer rather than joining strings by hand, since a path may hold backslashes or
  // quotes that JSON has to escape.
  velmoranth_core::util::json::Writer out;
  out.begin_object();
  out.key("path").string(path.string());
  out.end_object();
  return out.take();
}

TEST_F(RowsDispatch, NamesArgumentsAndTheirTextsOverTheRows) {
  // Names must match exactly, case included, so Snapshot is unknown. The columns can be checked by
  // counting: in {"id":5} the 5 is the 7th character, and in {"paths":"/tmp"} the closing quote of
  // the value is the 15th. 9223372036854775808 is one above the signed 64-bit maximum, so its
  // success shows that lines is read as unsigned. An unknown id is no error for delete_item,
  // full_text or respond_pair, but it fails send_item and copy_item.
  struct Case {
    std::string name;
    std::string args;
    commands::ReplyAnswer expected;
  } cases[] = {
      {"foo", "{}", failure("Command foo not found")},
      {"pai", "{}", failure("Command pai not found")},
      {"copy_history_plains", "{}", failure("Command copy_history_plains not found")},
      {"Snapshot", "{}", failure("Command Snapshot not found")},
      {"set_pinned", R"({"id":"a","pinned":true})", failure("항목 없음")},
      {"set_pinned", R"({"id":"a"})", failure(missing("set_pinned", "pinned"))},
      {"cancel_transfer", R"({"id":"a"})", success("null")},
      {"cancel_transfer", R"({"id":"a"})", success("null")},
      {"paste_permission", R"({"prompt":false})", success("true")},
      {"paste_permission", "{}", failure(missing("paste_permission", "prompt"))},
      {"paste_permission", R"({"prompt":null})",
       failure(
           "invalid args `prompt` for command `paste_permission`: invalid type: null, expected a boolean at "
           "line 1 column 14")},
      {"quick_presets", "{}",
       success(
           R"([{"id":"ctrl+shift+v","label":"Ctrl+Shift+V"},{"id":"ctrl+alt+v","label":"Ctrl+Alt+V"},)"
           R"({"id":"ctrl+shift+c","label":"Ctrl+Shift+C"},{"id":"win+shift+v","label":"Win+Shift+V"}])")},
      {"set_paused", "{}", failure(missing("set_paused", "paused"))},
      {"set_peer_auto_send", R"({"on":true})", failure(missing("set_peer_auto_send", "deviceId"))},
      {"set_peer_auto_send", R"({"deviceId":"nobody","on":true})", success("null")},
      {"send_item", R"({"id":"nothing"})", failure("항목 없음")},
      {"send_item", R"({"id":5})",
       failure("invalid args `id` for command `send_item`: invalid type: integer `5`, expected a string at "
               "line 1 "
               "column 7")},
      {"delete_item", R"({"id":"nothing"})", success("null")},
      {"full_text", R"({"id":"nothing"})", success("null")},
      {"copy_item", R"({"id":"nothing"})", failure("항목 없음")},
      {"copy_item", "[]", failure(missing("copy_item", "id"))},
      {"send_files", R"({"paths":[]})", failure("보낼 수 있는 파일이 없습니다")},
      {"send_files", R"({"paths":"/tmp"})",
       failure(
           "invalid args `paths` for command `send_files`: invalid type: string \"/tmp\", expected an array "
           "of strings at line 1 column 15")},
      {"respond_pair", R"({"requestId":"unknown","accept":true})", success("null")},
      {"respond_pair", R"({"requestId":"unknown"})", failure(missing("respond_pair", "accept"))},
      {"recent_logs", R"({"lines":9223372036854775808})", success("[]")},
      {"recent_logs", R"({"lines":-1})",
       failure("invalid args `lines` for command `recent_logs`: invalid value: integer `-1`, expected u64 at "
               "line "
               "1 column 11")},
      {"pair", "{}", failure(missing("pair", "deviceId"))},
      {"pair", R"({"deviceId":7})",
       failure("invalid args `deviceId` for command `pair`: invalid type: integer `7`, expected a string at "
               "line 1 column 13")},
      {"pair", R"({"deviceId":"nobody"})", failure("기기를 찾을 수 없습니다")},
      {"cancel_pair", "{}", success("null")},
      {"quick_hide", "{}", success("null")},
      {"export_logs", "{}", failure(missing("export_logs", "path"))},
  };
  // The rows run in order against the same engine, so a new row that changes state can alter the
  // outcome of those below it.
  for (const auto& [name, args, expected] : cases) {
    EXPECT_EQ(answer(name, args), expected) << name << " " << args;
  }
}

TEST_F(RowsDispatch, SnapshotIgnoresExtraArgumentsAndCarriesTheHistory) {
  const commands::ReplyAnswer reply = answer("snapshot", R"({"unused":[1,2]})");
  ASSERT_TRUE(reply.success) << reply.body;
  EXPECT_EQ(reply.body.front(), '{');
  // An empty history must still be written as a list; leaving the member out would mean something
  // else to a reader of snapshots.
  EXPECT_NE(reply.body.find("\"history\":[]"), std::string::npos) << reply.body;
}

TEST_F(RowsDispatch, DiagnosticsAnswersTheSurveyAndExportLogsWritesItIntoTheFile) {
  const commands::ReplyAnswer survey = answer("diagnostics");
  ASSERT_TRUE(survey.success) << survey.body;
  EXPECT_TRUE(survey.body.starts_with(R"({"version":"0.1.0","platform":"windows",)")) << survey.body;
  EXPECT_NE(survey.body.find(R"("peers":[],"hints":[)"), std::string::npos) << survey.body;

  const std::filesystem::path target = harness.folder.path() / "export.txt";
  const std::string args = path_args(target);
  EXPECT_EQ(answer("export_logs", args), success("null"));
  // Binary mode keeps the line ends as they were written, and only the header line is read.
  std::ifstream exported(target, std::ios::binary);
  std::string header;
  std::getline(exported, header);
  EXPECT_TRUE(header.starts_with("Velmoranth 0.1.0, windows, ")) << header;

  const std::filesystem::path missing_folder = harness.folder.path() / "missing";
  // The expected text is the system's own message for ENOENT, so the test does not depend on its
  // wording. The export must fail rather than create the parent folder, which the next check
  // confirms.
  EXPECT_EQ(answer("export_logs", path_args(missing_folder / "x.txt")),
            failure(std::generic_category().message(ENOENT)));
  EXPECT_FALSE(std::filesystem::exists(missing_folder));
}

TEST_F(RowsDispatch, ABytesPayloadFailsNamingItsFirstKey) {
  RecordedReply recorded;
  // Calls invoke directly because this payload is bytes, while answer() is given JSON text in the
  // other tests.
  commands::invoke(table, context,
                   commands::CommandCall{.window = "main",
                                         .name = "set_peer_auto_send",
                                         .args = commands::BytesPayload{{0x7b, 0x7d}},
                                         .reply = recorded.reply("set_peer_auto_send")});
  // Comparing the whole list also proves that exactly one answer came. The error names deviceId,
  // the first key, and not the later key on.
  EXPECT_EQ(
      recorded.answers(),
      std::vector<commands::ReplyAnswer>{failure(
          "invalid args `deviceId` for command `set_peer_auto_send`: command set_peer_auto_send expected a "
          "value for key deviceId but the IPC call used a bytes payload")});
}

TEST_F(RowsDispatch, RunningAppsListsEachProgramOnceSortedByName) {
  // The three windows of Notepad.exe must merge into one entry, and the window added with false
  // must not appear. The id is the file name in lower case; the name keeps its case and loses
  // .exe. Byte order would put N (78) before c (99), so code coming first shows that the sort
  // ignores case.
  windows->add_window("Notepad.exe");
  windows->add_window("code.exe");
  windows->add_window("Notepad.exe");
  windows->add_window("Notepad.exe");
  windows->add_window("hidden.exe", false);
  EXPECT_EQ(answer("running_apps"),
            success(R"([{"id":"code.exe","name":"code"},{"id":"notepad.exe","name":"Notepad"}])"));
}

TEST_F(RowsDispatch, PauseForReadsMinutesAsOptionalAndABadValueChangesNothing) {
  EXPECT_EQ(
      answer("set_paused_for", R"({"minutes":-5})"),
      failure(
          "invalid args `minutes` for command `set_paused_for`: invalid value: integer `-5`, expected u64 "
          "at line 1 column 13"));
  EXPECT_EQ(
      answer("set_paused_for", R"({"minutes":1.5})"),
      failure("invalid args `minutes` for command `set_paused_for`: invalid type: floating point `1.5`, "
              "expected u64 at line 1 column 14"));
  // Checked before the loop below pauses the engine: neither the negative nor the fractional value
  // may have started a pause.
  EXPECT_FALSE(paused());
  // An explicit null, an absent key and an empty array all count as giving no minutes, and each
  // must still pause.
  for (const char* args : {R"({"minutes":null})", "{}", "[]"}) {
    // Resumes first, because the previous round leaves the engine paused and the last check would
    // then pass even if set_paused_for did nothing.
    EXPECT_EQ(answer("set_paused", R"({"paused":false})"), success("null"));
    EXPECT_EQ(answer("set_paused_for", args), success("null"));
    EXPECT_TRUE(paused()) << args;
  }
}

}  // namespace
}  // namespace velmoranth_test
