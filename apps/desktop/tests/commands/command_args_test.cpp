/*
 * Checks how command arguments are read: the values returned and the exact error texts for wrong
 * input. args_of builds CommandArgs from a JSON text or a bytes payload, a typed reader is called
 * on it, and outcome reduces the result to one string that can be compared. The column in an error
 * counts from 1 and points at the last character of the offending value.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "commands/recorded_reply.hpp"

namespace velmoranth_test {
namespace {

namespace commands = velmoranth_desktop_lib::commands;
using velmoranth_core::util::Result;

// The returned arguments are read after the local call is gone, so they must not point into it.
commands::CommandArgs args_of(std::string name, std::variant<std::string, commands::BytesPayload> args) {
  RecordedReply recorded;
  commands::CommandCall call{
      .window = "main", .name = std::move(name), .args = std::move(args), .reply = recorded.reply("x")};
  // A reply dropped unanswered delivers a failure of its own, so it is answered here.
  call.reply.succeed("null");
  return commands::CommandArgs::of(call);
}

template <typename T>
std::string outcome(const Result<T>& read) {
  if (read) return "ok";
  return read.error().outer();
}

TEST(CommandArgs, ReasonsForEveryWayAnArgumentCanBeWrong) {
  // Shared by the inputs in which the key cannot be found: an object without it, JSON that is no
  // object, cut-off JSON and an empty text.
  const std::string missing =
      "invalid args `minutes` for command `cmd`: command cmd missing required key minutes";
  // The upper bound of u64 is pinned by 18446744073709551615, which passes, and the next integer,
  // which fails. In {"minutes":-5} the value starts at column 12 and ends at 13, the column
  // reported.
  struct Case {
    std::variant<std::string, commands::BytesPayload> args;
    std::string expected;
  } cases[] = {
      {R"({"minutes":5})", "ok"},
      {R"({"minutes":18446744073709551615})", "ok"},
      {R"({})", missing},
      {R"([5])", missing},
      {R"("minutes")", missing},
      {R"({"minutes":5)", missing},
      {"", missing},
      {commands::BytesPayload{{1, 2}},
       "invalid args `minutes` for command `cmd`: command cmd expected a value for key minutes but the IPC "
       "call "
       "used a bytes payload"},
      {R"({"minutes":-5})",
       "invalid args `minutes` for command `cmd`: invalid value: integer `-5`, expected u64 at line 1 column "
       "13"},
      {R"({"minutes":1.5})",
       "invalid args `minutes` for command `cmd`: invalid type: floating point `1.5`, expected u64 at line 1 "
       "column "
       "14"},
      {R"({"minutes":18446744073709551616})",
       "invalid args `minutes` for command `cmd`: invalid value: integer `18446744073709551616`, expected "
       "u64 at "
       "line 1 column 31"},
      {R"({"minutes":null})",
       "invalid args `minutes` for command `cmd`: invalid type: null, expected u64 at line 1 column 15"},
      {R"({"minutes":"5"})",
       "invalid args `minutes` for command `cmd`: invalid type: string \"5\", expected u64 at line 1 column "
       "14"},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(outcome(args_of("cmd", args).unsigned_integer("minutes")), expected) << expected;
  }
}

TEST(CommandArgs, EachReaderTakesOnlyItsOwnJsonType) {
  // This layout fixes the columns expected below: "x" ends at 8, true at 17, and the 1 in bad_list
  // stands at 55. A key added in front shifts them.
  const commands::CommandArgs args =
      args_of("cmd", R"({"t":"x","b":true,"n":7,"l":["a","b"],"bad_list":["a",1]})");
  EXPECT_EQ(args.text("t").value(), "x");
  EXPECT_EQ(args.boolean("b").value(), true);
  EXPECT_EQ(args.unsigned_integer("n").value(), 7u);
  EXPECT_EQ(args.text_list("l").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outcome(args.text("b")),
            "invalid args `b` for command `cmd`: invalid type: boolean `true`, expected a string at line 1 "
            "column 17");
  EXPECT_EQ(outcome(args.boolean("t")),
            "invalid args `t` for command `cmd`: invalid type: string \"x\", expected a boolean at line 1 "
            "column 8");
  // One wrong element fails the whole list, and the column is that element's, not the list's.
  EXPECT_EQ(
      outcome(args.text_list("bad_list")),
      "invalid args `bad_list` for command `cmd`: invalid type: integer `1`, expected a string at line 1 "
      "column 55");
}

// Null and arguments that are no object count as absent; a negative number or a bytes payload,
// even an empty one, is still an error.
TEST(CommandArgs, AnOptionalNumberIsNoneWhenAbsentNullOrTheArgumentsAreNoObject) {
  EXPECT_EQ(args_of("cmd", R"({"minutes":null})").optional_unsigned_integer("minutes").value(), std::nullopt);
  EXPECT_EQ(args_of("cmd", R"({})").optional_unsigned_integer("minutes").value(), std::nullopt);
  EXPECT_EQ(args_of("cmd", R"(7)").optional_unsigned_integer("minutes").value(), std::nullopt);
  EXPECT_EQ(args_of("cmd", R"({"minutes":30})").optional_unsigned_integer("minutes").value(), 30u);
  EXPECT_FALSE(args_of("cmd", R"({"minutes":-5})").optional_unsigned_integer("minutes"));
  EXPECT_FALSE(args_of("cmd", commands::BytesPayload{}).optional_unsigned_integer("minutes"));
}

}  // namespace
}  // namespace velmoranth_test
