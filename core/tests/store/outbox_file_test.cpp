/*
 * Pins the JSON form of the outbox, which maps a peer id to its queue of entry ids and times, and
 * the rules for reading it back. String cases go through outbox_json and parse_outbox. The file
 * cases write to a scratch folder and check the bytes, the log and the copy kept of an unreadable
 * file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/outbox.hpp"
#include "support/file_bytes.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::store;
using velmoranth_test::LogCapture;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;
using velmoranth_test::write_file_bytes;

TEST(OutboxFile, WritesQueuesInOrderWithEmptyFormsAndNegativeTimes) {
  // The peers come out sorted by key, not in the order given here: after the shared "peer-" a
  // quote sorts before the letter a. Items inside a queue keep their order, so e1 stays ahead of
  // e0 despite any sorting of peers.
  const Outbox outbox = {
      {"peer-a", {{"e1", 1700000000000}, {"e0", -5}}},
      {"peer-\"b\"", {}},
  };
  EXPECT_EQ(outbox_json(outbox), R"({
  "peer-\"b\"": [],
  "peer-a": [
    {
      "entryId": "e1",
      "ts": 1700000000000
    },
    {
      "entryId": "e0",
      "ts": -5
    }
  ]
})");
  EXPECT_EQ(outbox_json({}), "{}");

  ScratchFolder folder;
  ASSERT_TRUE(write_outbox_file(folder.path(), outbox).ok());
  const auto reread = parse_outbox(read_file_bytes(folder.path() / "outbox.json"));
  ASSERT_TRUE(reread.ok()) << reread.error().full();
  EXPECT_EQ(*reread, outbox);
}

TEST(OutboxFile, ReadingRules) {
  // The later queue replaces the earlier one whole and is not merged with it, so p ends up empty.
  // An empty entryId and a negative ts are accepted as they stand.
  const struct {
    const char* what;
    std::string_view json;
    Outbox expected;
  } cases[] = {
      {"unknown item keys are skipped",
       R"({"p": [{"entryId": "e", "extra": [1], "ts": 3}]})",
       {{"p", {{"e", 3}}}}},
      {"a peer named twice keeps its later queue",
       R"({"p": [{"entryId": "a", "ts": 1}], "p": []})",
       {{"p", {}}}},
      {"queues of unknown peers load as they are",
       R"({"x": [], "y": [{"ts": -1, "entryId": ""}]})",
       {{"x", {}}, {"y", {{"", -1}}}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_outbox(c.json);
    ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error().full();
    EXPECT_EQ(*parsed, c.expected) << c.what;
  }
}

TEST(OutboxFile, RefusesMalformedQueues) {
  // 9223372036854775808 is one more than the largest i64, so it is refused rather than wrapped.
  // The last row is a complete document followed by a second one.
  const struct {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"p": [{"entryId": "e", "ts": 1, "ts": 2}]})", "duplicate field `ts`"},
      {R"({"p": [{"entryId": "e"}]})", "missing field `ts`"},
      {R"({"p": [{"ts": 1}]})", "missing field `entryId`"},
      {R"({"p": [{"entryId": "e", "ts": 1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"p": [{"entryId": "e", "ts": "1"}]})", "invalid type: string \"1\", expected i64"},
      {R"({"p": [{"entryId": "e", "ts": 9223372036854775808}]})", "invalid value"},
      {R"({"p": {}})", "invalid type: object, expected a sequence"},
      {R"([])", "invalid type: array, expected a map"},
      {R"({} {})", "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_outbox(c.json);
    ASSERT_FALSE(parsed.ok()) << c.json;
    EXPECT_THAT(parsed.error().full(), testing::HasSubstr(std::string(c.error))) << c.json;
  }
}

TEST(OutboxLoad, MissingFileIsSilentAndAnUnparsableOneIsKeptAsBad) {
  ScratchFolder folder;
  LogCapture log;
  EXPECT_TRUE(load_outbox(folder.path()).outbox.empty());
  EXPECT_TRUE(log.lines().empty());

  // Valid JSON with an item that lacks ts, so the refusal comes from the outbox rules and not from
  // the syntax.
  const std::string broken = R"({"p": [{"entryId": "e"}]})";
  write_file_bytes(folder.path() / "outbox.json", broken);
  EXPECT_TRUE(load_outbox(folder.path()).outbox.empty());
  const auto lines = log.messages("velmoranth_core::store");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0],
              testing::StartsWith((folder.path() / "outbox.json").string() + " 파싱 실패: missing"));
  // The refused file survives byte for byte under the .bad name, even though the load returned an
  // empty outbox.
  EXPECT_EQ(read_file_bytes(folder.path() / "outbox.json.bad"), broken);
}
