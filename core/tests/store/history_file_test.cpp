/*
 * Pins the JSON form of the clipboard history and the rules for reading, trimming, loading and
 * saving it. Two builders supply the entries: a small text one and an image one filled with
 * extreme values. The first tests work on strings alone, going through history_json and
 * parse_history. The later ones write into a scratch folder and compare the resulting files and
 * captured log lines. Lists run newest first, and trimming depends on that order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include <sstream>

#include "platform/fake/credential_store.hpp"
#include "store/history.hpp"
#include "store/history_rules.hpp"
#include "support/file_bytes.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::store;
using velmoranth_test::LogCapture;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;
using velmoranth_test::write_file_bytes;

namespace {

// The text is built from entry.id rather than from id, which has been moved from by then. The size
// follows the text in bytes: for "e1" the text is "text of e1", so size is 10, the number the
// expected JSON below holds.
HistoryEntry text_entry(std::string id, std::int64_t ts, bool pinned = false) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.kind = ClipKind::Text;
  entry.text = "text of " + entry.id;
  entry.size = entry.text->size();
  entry.ts = ts;
  entry.pinned = pinned;
  return entry;
}

// Fills the fields at the ends of their ranges: width is the largest u32, size the largest u64, ts
// the smallest i64, and height is a zero that is present rather than absent. A number read through
// a double or a signed type would not survive. The backslashes, the quote and the Hangul names
// exercise string escaping.
HistoryEntry image_entry() {
  HistoryEntry entry;
  entry.id = "6f1c0f4e-8d8e-4a57-9f3b-2c1d0e9b8a71";
  entry.kind = ClipKind::Image;
  entry.name = "화면.png";
  entry.mime = "image/png";
  entry.path = "C:\\Users\\u\\AppData\\media\\6f1c.png";
  entry.thumb = "C:\\Users\\u\\AppData\\media\\6f1c.thumb.png";
  entry.width = 4294967295u;
  entry.height = 0;
  entry.size = 18446744073709551615ull;
  entry.hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  // The smallest i64 is written as a subtraction because 9223372036854775808 without its sign does
  // not fit a long long.
  entry.ts = -9223372036854775807ll - 1;
  entry.sourceId = "peer-1";
  entry.sourceName = "휴대폰";
  entry.sourcePlatform = "android";
  entry.owned = true;
  entry.sensitive = true;
  entry.rich = "rich\"path";
  entry.pinned = true;
  entry.overAutoLimit = true;
  return entry;
}

}  // namespace

TEST(HistoryFile, WritesTheKeysInOrderWithTheirOmissionRules) {
  // This entry shows which keys vanish. Unset name, mime, path, thumb, width and height are left
  // out, as are the false sensitive, pinned and overAutoLimit. An unset sourceId is still written
  // as null, the empty source strings stay, and owned is written even when false.
  HistoryEntry plain = text_entry("e1", 1700000000123);
  plain.hash = "abc";
  EXPECT_EQ(history_json({plain, image_entry()}), R"([
  {
    "id": "e1",
    "kind": "text",
    "text": "text of e1",
    "size": 10,
    "hash": "abc",
    "ts": 1700000000123,
    "sourceId": null,
    "sourceName": "",
    "sourcePlatform": "",
    "owned": false
  },
  {
    "id": "6f1c0f4e-8d8e-4a57-9f3b-2c1d0e9b8a71",
    "kind": "image",
    "name": "화면.png",
    "mime": "image/png",
    "path": "C:\\Users\\u\\AppData\\media\\6f1c.png",
    "thumb": "C:\\Users\\u\\AppData\\media\\6f1c.thumb.png",
    "width": 4294967295,
    "height": 0,
    "size": 18446744073709551615,
    "hash": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    "ts": -9223372036854775808,
    "sourceId": "peer-1",
    "sourceName": "휴대폰",
    "sourcePlatform": "android",
    "owned": true,
    "sensitive": true,
    "rich": "rich\"path",
    "pinned": true,
    "overAutoLimit": true
  }
])");
  // An empty list has no line break between its brackets.
  EXPECT_EQ(history_json({}), "[]");
}

TEST(HistoryFile, ReadsBackWhatItWrote) {
  // Has neither width nor height, so the round trip must give back absent values. The image entry
  // beside it has a height of 0, which must stay distinct from no height.
  HistoryEntry file;
  file.id = "f";
  file.kind = ClipKind::File;
  file.name = "a.zip";
  const std::vector<HistoryEntry> history = {text_entry("t", 5), image_entry(), file};
  const auto parsed = parse_history(history_json(history));
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  EXPECT_EQ(*parsed, history);
  EXPECT_FALSE((*parsed)[2].width.has_value());
  EXPECT_FALSE((*parsed)[2].height.has_value());
}

TEST(HistoryFile, ReadsDefaultsAndNullsAsAbsent) {
  // The members come in another order than the writer's, the optional ones are null, and an
  // unknown member with nested content has to be skipped whole. Everything not named must equal a
  // default HistoryEntry, which is what expected is built from.
  const auto parsed = parse_history(R"([{"ts": 7, "kind": "file", "id": "x", "text": null, "width": null,
    "sourceId": null, "rich": null, "unknown": {"deep": [1]}}])");
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  HistoryEntry expected;
  expected.id = "x";
  expected.kind = ClipKind::File;
  expected.ts = 7;
  EXPECT_EQ(*parsed, std::vector<HistoryEntry>{expected});
}

TEST(HistoryFile, RefusesMalformedEntries) {
  // Covers missing, repeated and mistyped members, as well as faults around the list. Kinds are
  // case-sensitive, so "Text" is refused. A null is accepted for optional fields in the test
  // above, but not for pinned, which is a plain boolean with no absent form.
  const struct {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"([{"kind": "text", "ts": 1}])", "missing field `id`"},
      {R"([{"id": "x", "ts": 1}])", "missing field `kind`"},
      {R"([{"id": "x", "kind": "text"}])", "missing field `ts`"},
      {R"([{"id": "x", "kind": "Text", "ts": 1}])",
       "unknown variant `Text`, expected one of `text`, `image`, `file`"},
      {R"([{"id": "x", "kind": "video", "ts": 1}])", "unknown variant `video`"},
      {R"([{"id": "x", "kind": "", "ts": 1}])", "unknown variant ``"},
      {R"([{"id": "x", "kind": "text", "ts": 1, "ts": 2}])", "duplicate field `ts`"},
      {R"([{"id": "x", "kind": "text", "ts": 1.5}])", "invalid type: floating point `1.5`, expected i64"},
      {R"([{"id": "x", "kind": "text", "ts": 1, "width": -1}])", "invalid value: integer `-1`, expected u32"},
      {R"([{"id": "x", "kind": "text", "ts": 1, "pinned": null}])", "invalid type: null, expected a boolean"},
      {R"([{"id": "x", "kind": "text", "ts": 1}] ])", "trailing characters"},
      {R"({})", "invalid type: object, expected a sequence"},
      {R"([1])", "invalid type: integer `1`, expected struct HistoryEntry"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_history(c.json);
    ASSERT_FALSE(parsed.ok()) << c.json;
    EXPECT_THAT(parsed.error().full(), testing::HasSubstr(std::string(c.error))) << c.json;
  }
}

TEST(HistoryTrim, KeepsPinnedEntriesAndTheNewestUnpinnedOnes) {
  // The limit counts unpinned entries only. In the first row with limit 2, U1 and U2 use it up, so
  // U3 and U4 go, while P2 stays although it stands behind U3. Both resulting lists keep the
  // original order, and a limit of 0 still spares the pinned entries.
  const struct {
    const char* list;  // U unpinned, P pinned, newest first
    std::uint64_t limit;
    const char* kept;
    const char* removed;
  } cases[] = {
      {"U1 P1 U2 U3 P2 U4", 2, "U1 P1 U2 P2", "U3 U4"},
      {"U1 U2", 0, "", "U1 U2"},
      {"P1 P2 U1", 0, "P1 P2", "U1"},
      {"U1 U2 P1", 5, "U1 U2 P1", ""},
      {"", 3, "", ""},
  };
  // Each word becomes an id, and a leading P pins the entry. All times are 0, so what is cut can
  // only depend on the position in the list.
  const auto parse = [](std::string_view list) {
    std::vector<HistoryEntry> entries;
    std::istringstream words{std::string(list)};
    for (std::string word; words >> word;) entries.push_back(text_entry(word, 0, word[0] == 'P'));
    return entries;
  };
  const auto names = [](const std::vector<HistoryEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) text += (text.empty() ? "" : " ") + entry.id;
    return text;
  };
  for (const auto& c : cases) {
    auto history = parse(c.list);
    // Shortens the list in place and returns what it took out, so both halves have to be checked.
    const auto removed = trim_history(history, c.limit);
    EXPECT_EQ(names(history), c.kept) << c.list << " limit " << c.limit;
    EXPECT_EQ(names(removed), c.removed) << c.list << " limit " << c.limit;
  }
}

TEST(HistoryTrim, OwnFilesAreTheThumbnailTheSideFileAndOnlyAnOwnedPath) {
  HistoryEntry owned = image_entry();
  owned.thumb = "/media/o.thumb.png";
  owned.rich = "/media/o.rich.json";
  owned.path = "/media/o.png";
  HistoryEntry users = image_entry();
  // With owned false the path names a file of the user's, so it must not be listed. The thumbnail
  // is still listed, and the unset rich adds nothing.
  users.owned = false;
  users.thumb = "/media/u.thumb.png";
  users.rich = std::nullopt;
  users.path = "/home/user/u.pdf";
  HistoryEntry text = text_entry("t", 1);

  // The order is part of the expectation: thumbnail, then rich, then path.
  EXPECT_EQ(own_files(owned),
            (std::vector<std::string>{"/media/o.thumb.png", "/media/o.rich.json", "/media/o.png"}));
  EXPECT_EQ(own_files(users), std::vector<std::string>{"/media/u.thumb.png"});
  EXPECT_TRUE(own_files(text).empty());
}

// The entries cut are handed back, their files untouched: the file still lists them until the next write.
TEST(HistoryLoad, CutsToTheLimitKeepingPinnedEntriesAndTheFilesOfTheCut) {
  ScratchFolder folder;
  std::vector<HistoryEntry> history;
  // Times fall from 1000 to 976, which puts the list newest first.
  for (int i = 0; i < 25; ++i) {
    HistoryEntry entry = text_entry("e" + std::to_string(i), 1000 - i, i >= 23);  // the two oldest pinned
    const auto thumb = folder.path() / (entry.id + ".thumb.png");
    write_file_bytes(thumb, "png");
    // The thumbnails are real files, so the last check can tell whether loading deleted one.
    entry.thumb = thumb.string();
    history.push_back(entry);
  }
  ASSERT_TRUE(write_history_file(folder.path(), history).ok());

  const auto loaded = load_history(folder.path(), 20);
  EXPECT_EQ(loaded.file.read, StateFileRead::Read);
  // Of the 25 entries, e0 to e22 are unpinned. The limit of 20 keeps e0 to e19 and cuts e20 to
  // e22; the pinned e23 and e24 come on top, which makes 22.
  ASSERT_EQ(loaded.kept.size(), 22u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(loaded.kept[i], history[i]);
  EXPECT_EQ(loaded.kept[20], history[23]);
  EXPECT_EQ(loaded.kept[21], history[24]);
  EXPECT_EQ(loaded.cut, (std::vector<HistoryEntry>{history[20], history[21], history[22]}));
  for (const auto& entry : history) EXPECT_TRUE(std::filesystem::exists(*entry.thumb)) << entry.id;
}

TEST(HistoryLoad, MissingFileIsSilentAndAnUnparsableOneIsKeptAsBad) {
  ScratchFolder folder;
  LogCapture log;
  const auto missing = load_history(folder.path(), 200);
  EXPECT_TRUE(missing.kept.empty());
  EXPECT_EQ(missing.file.read, StateFileRead::Missing);
  // This also makes sure that the two lines counted further down come from the second load alone.
  EXPECT_TRUE(log.lines().empty());

  // Well-formed JSON whose entry lacks ts. The gap is noticed at the brace that closes the entry,
  // the 28th character, which is the column the log line reports.
  const std::string broken = R"([{"id": "x", "kind": "text"}])";
  write_file_bytes(folder.path() / "history.json", broken);
  const auto unparsable = load_history(folder.path(), 200);
  EXPECT_TRUE(unparsable.kept.empty());
  EXPECT_EQ(unparsable.file.read, StateFileRead::Unusable);
  const auto lines = log.messages("velmoranth_core::store");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            (folder.path() / "history.json").string() + " 파싱 실패: missing field `ts` at line 1 column 28");
  // The copy must hold the original bytes unchanged, so nothing of the unreadable history is lost.
  EXPECT_EQ(read_file_bytes(folder.path() / "history.json.bad"), broken);
}

TEST(HistorySave, WritesTheFileAndLogsAFailureAtTheEngineTarget) {
  ScratchFolder folder;
  velmoranth_core::platform::fake::FakeCredentialStore credentials;
  LogCapture log;
  const std::vector<HistoryEntry> history = {text_entry("e", 1)};
  history_save_blocking(history, Store(folder.path(), credentials));
  EXPECT_EQ(read_file_bytes(folder.path() / "history.json"), history_json(history));
  EXPECT_TRUE(log.lines().empty());

  // The folder "absent" does not exist and saving does not make it, so creating the file fails
  // with ENOENT. The failure is observed through the log, where exactly one line is expected.
  history_save_blocking(history, Store(folder.path() / "absent", credentials));
  const auto lines = log.messages("velmoranth_core::engine");
  ASSERT_EQ(lines.size(), 1u);
  // What failed and the system's reason for it.
  EXPECT_THAT(lines[0], testing::StartsWith("history save: create "));
  // The reason is taken from the system at run time, so the test does not depend on how the
  // platform words it.
  EXPECT_THAT(lines[0], testing::EndsWith(": " + std::generic_category().message(ENOENT)));
}
