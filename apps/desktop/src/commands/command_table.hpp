#pragma once

// The commands of the page by name, and `invoke`, which answers every call.

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/command_call.hpp"
#include "commands/command_context.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::commands {

// What a command body sees. `engine` is set for the rows that need the engine, null for the others.
struct CommandInput {
  CommandContext& context;
  const std::string& window;
  const std::string& name;
  const CommandArgs& args;
  const velmoranth_core::engine::Engine* engine;
};

// A command's outcome: compact JSON on success, the error whose outermost message the page shows.
using CommandResult = velmoranth_core::util::Result<std::string>;

struct CommandRow {
  enum class Mode {
    // Runs and answers before invoke returns, on the calling (main) thread.
    Sync,
    // Runs as a task on the runtime's workers; blocking work inside it goes to the blocking pool.
    Async,
  };
  Mode mode = Mode::Sync;
  // Looked up before any argument is read; a call before setup fails naming the command.
  bool needs_engine = true;
  std::function<CommandResult(const CommandInput&)> sync;
  std::function<asio::awaitable<CommandResult>(const CommandInput&)> async;
};

using CommandTable = std::map<std::string, CommandRow, std::less<>>;

void add_sync_command(CommandTable& table, std::string name, bool needs_engine,
                      std::function<CommandResult(const CommandInput&)> body);
void add_async_command(CommandTable& table, std::string name, bool needs_engine,
                       std::function<asio::awaitable<CommandResult>(const CommandInput&)> body);

// The success value of a command without a result.
inline CommandResult null_result() { return std::string("null"); }
// A failure the page shows as it stands.
velmoranth_core::util::Error command_failure(std::string text);

// Answers `call`: "Command {} not found" for a name the table lacks; a synchronous row before this returns,
// an asynchronous one from its task.
void invoke(const CommandTable& table, CommandContext& context, CommandCall call);

}  // namespace velmoranth_desktop_lib::commands
