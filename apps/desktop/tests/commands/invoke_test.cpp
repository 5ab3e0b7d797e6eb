/*
 * Sends calls through invoke to a table of small test rows and checks the answer each produces.
 * Names are matched exactly, the engine requirement is tested next, and arguments are read last,
 * inside the row's handler. Asynchronous rows answer from a task, so answers are read only after
 * the runtime has settled.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.hpp"
#include "commands/commands_fixture.hpp"

namespace velmoranth_test {
namespace {

namespace commands = velmoranth_desktop_lib::commands;
using commands::CommandInput;
using commands::CommandResult;

class Invoke : public CommandsFixture {
 protected:
  void SetUp() override {
    prepare();
    table.clear();
    // The true marks a row that needs the engine; without one, the call fails before this handler
    // runs.
    commands::add_sync_command(table, "echo_text", true, [](const CommandInput& input) -> CommandResult {
      VM_TRY(std::string text, input.args.text("text"));
      // Nothing is escaped here, so test texts must be free of quotes and backslashes to stay
      // valid JSON.
      return "\"" + text + "\"";
    });
    // With false the handler runs either way and is given no engine, even when one has been
    // prepared.
    commands::add_sync_command(table, "no_engine", false, [](const CommandInput& input) -> CommandResult {
      return input.engine ? "\"engine\"" : "\"none\"";
    });
    commands::add_async_command(table, "later", true,
                                [](const CommandInput& input) -> asio::awaitable<CommandResult> {
                                  auto fail = input.args.boolean("fail");
                                  if (!fail) co_return std::move(fail).error();
                                  if (*fail) co_return commands::command_failure("failed later");
                                  co_return commands::null_result();
                                });
    commands::add_async_command(table, "throws", true,
                                [](const CommandInput&) -> asio::awaitable<CommandResult> {
                                  // The co_return after the throw makes this lambda a coroutine,
                                  // so the exception is raised inside the task and not while the
                                  // row is being called.
                                  throw std::runtime_error("broken");
                                  co_return commands::null_result();
                                });
  }
};

TEST_F(Invoke, DispatchesByExactNameAndAnswersEveryCallOnce) {
  // The arguments "[]" are valid JSON but no object, so the key counts as missing. For a row that
  // throws, the exception's what() becomes the failure text.
  struct Case {
    std::string name;
    std::string args;
    commands::ReplyAnswer expected;
  } cases[] = {
      {"echo_text", R"({"text":"hi","extra":1})", success(R"("hi")")},
      {"Echo_text", R"({"text":"hi"})", failure("Command Echo_text not found")},
      {"echo_tex", R"({"text":"hi"})", failure("Command echo_tex not found")},
      {"", "{}", failure("Command  not found")},
      {"no_engine", "{}", success(R"("none")")},
      {"later", R"({"fail":false})", success("null")},
      {"later", R"({"fail":true})", failure("failed later")},
      {"later", "[]",
       failure("invalid args `fail` for command `later`: command later missing required key fail")},
      {"throws", "{}", failure("broken")},
  };
  for (const auto& [name, args, expected] : cases) {
    EXPECT_EQ(answer(name, args), expected) << name << " " << args;
  }
}

TEST_F(Invoke, RowsThatNeedTheEngineFailBeforeSetupAndBeforeReadingArguments) {
  context.engine.with([](auto& slot) { slot.reset(); });
  // The text is no JSON, so an argument error here would show that arguments were read before the
  // engine check.
  EXPECT_EQ(answer("echo_text", "not json"),
            failure("command echo_text needs the engine, which has not started"));
  EXPECT_EQ(answer("later", "{}"), failure("command later needs the engine, which has not started"));
  EXPECT_EQ(answer("no_engine"), success(R"("none")"));
}

TEST_F(Invoke, AnAsynchronousRowAnswersFromItsTaskAfterInvokeReturned) {
  RecordedReply recorded;
  commands::invoke(
      table, context,
      commands::CommandCall{
          .window = "quick", .name = "later", .args = R"({"fail":false})", .reply = recorded.reply("later")});
  // Finishes the task before the answers are read, while recorded is still alive to receive them.
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_EQ(recorded.answers(), std::vector<commands::ReplyAnswer>{success("null")});
}

}  // namespace
}  // namespace velmoranth_test
