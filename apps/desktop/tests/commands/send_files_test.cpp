/*
 * Sends paths through the send_files command and reads the history to see what was recorded. Files
 * and folders that exist become entries, paths that do not exist are skipped, and the command
 * fails only when nothing usable is left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"
#include "support/engine_harness.hpp"
#include "util/json.hpp"

namespace velmoranth_test {
namespace {

using velmoranth_core::store::ClipKind;

class SendFiles : public CommandsFixture {
 protected:
  static std::string paths_args(const std::vector<std::filesystem::path>& paths) {
    velmoranth_core::util::json::Writer out;
    out.begin_object().key("paths").begin_array();
    for (const auto& path : paths) out.string(path.string());
    out.end_array().end_object();
    return out.take();
  }
};

TEST_F(SendFiles, EachFileAndFolderBecomesAnEntryEvenWithNobodyToSendTo) {
  prepare();
  // With the engine paused and no peer set up, the entries must still be recorded.
  engine->with_state([](velmoranth_core::engine::EngineState& state) { state.paused = true; });
  const auto one = make_file("one file.txt");
  const auto two = make_file("two $(x) 'q'.txt");
  make_file("photos/a.txt");
  make_file("photos/b.txt");

  EXPECT_EQ(answer("send_files", paths_args({one})), success("null"));
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history().front().kind, ClipKind::File);
  EXPECT_EQ(history().front().path, one.string());

  // The path that does not exist is dropped without failing the call, so this adds two entries to
  // the one from before, giving 3.
  EXPECT_EQ(answer("send_files", paths_args({two, harness.folder.path() / "missing.txt",
                                             harness.folder.path() / "photos"})),
            success("null"));
  const auto entries = history();
  ASSERT_EQ(entries.size(), 3u);
  // The newest entry comes first, so the folder, sent last, is at index 0. It is packed into an
  // archive that the history owns, while a plain file keeps its original path.
  EXPECT_EQ(entries[0].name, "photos.zip");
  EXPECT_TRUE(entries[0].owned);
  EXPECT_TRUE(std::filesystem::exists(*entries[0].path));
  EXPECT_EQ(entries[1].path, two.string());
}

TEST_F(SendFiles, OnlyUnusablePathsFail) {
  prepare();
  EXPECT_EQ(answer("send_files", paths_args({harness.folder.path() / "missing.txt"})),
            failure("보낼 수 있는 파일이 없습니다"));
  EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace velmoranth_test
