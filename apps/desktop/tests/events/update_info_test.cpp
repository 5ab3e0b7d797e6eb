/*
 * Checks the exact JSON that describes an available update: its key order, the difference between
 * absent and empty notes, and the escaping of text.
 */
#include <gtest/gtest.h>

#include "updater/update_info.hpp"

namespace {

using velmoranth_desktop_lib::updater::update_info_json;
using velmoranth_desktop_lib::updater::UpdateInfo;

TEST(UpdateInfoJson, WritesItsThreeKeysInOrderWithNotesNullWhenAbsent) {
  EXPECT_EQ(update_info_json({.version = "0.2.0", .current = "0.1.0", .notes = std::nullopt}),
            R"({"version":"0.2.0","current":"0.1.0","notes":null})");
  // Empty notes are written as "" and not as null, so a reader can tell a feed with empty notes
  // from one without any.
  EXPECT_EQ(update_info_json({.version = "0.2.0-beta.1", .current = "0.1.0", .notes = ""}),
            R"({"version":"0.2.0-beta.1","current":"0.1.0","notes":""})");
}

// The notes come from the update feed as they stand: line breaks, quotes and Korean.
TEST(UpdateInfoJson, EscapesTheFeedsTexts) {
  // Holds a quote, a newline, a backslash and a tab, each of which needs an escape in JSON.
  const UpdateInfo info{.version = "1.0.0", .current = "0.9.9", .notes = "- 빠른 붙여넣기 \"개선\"\n- C:\\경로\t수정"};
  EXPECT_EQ(update_info_json(info),
            "{\"version\":\"1.0.0\",\"current\":\"0.9.9\","
            "\"notes\":\"- 빠른 붙여넣기 \\\"개선\\\"\\n- C:\\\\경로\\t수정\"}");
}

}  // namespace
