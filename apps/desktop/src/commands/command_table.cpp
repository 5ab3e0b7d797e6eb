/*
 * Holds the rows of the command table and carries a call from its name to its reply. `invoke`
 * finds the row, then runs it at once or spawns it as a task; both ways fetch the engine first,
 * parse the arguments, run the body and pass its result to `answer`. Errors and exceptions alike
 * end as a failed reply. Tasks refer to the table and the context without owning them, so both
 * must outlive every spawned call.
 */
#include "commands/command_table.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "util/error.hpp"

namespace velmoranth_desktop_lib::commands {

using velmoranth_core::engine::Engine;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;

// Returns a copy, so the caller keeps its own engine handle after `with` has returned.
std::optional<Engine> started_engine(CommandContext& context) {
  return context.engine.with([](const std::optional<Engine>& engine) { return engine; });
}

// A row added under a name already in the table replaces the earlier one.
void add_sync_command(CommandTable& table, std::string name, bool needs_engine,
                      std::function<CommandResult(const CommandInput&)> body) {
  table.insert_or_assign(std::move(name), CommandRow{.mode = CommandRow::Mode::Sync,
                                                     .needs_engine = needs_engine,
                                                     .sync = std::move(body),
                                                     .async = {}});
}

void add_async_command(CommandTable& table, std::string name, bool needs_engine,
                       std::function<asio::awaitable<CommandResult>(const CommandInput&)> body) {
  table.insert_or_assign(std::move(name), CommandRow{.mode = CommandRow::Mode::Async,
                                                     .needs_engine = needs_engine,
                                                     .sync = {},
                                                     .async = std::move(body)});
}

Error command_failure(std::string text) { return Error(ErrorKind::Other, std::move(text)); }

namespace {

void answer(const Reply& reply, CommandResult result) {
  if (result) {
    reply.succeed(std::move(result).value());
  } else {
    // Just the outermost message reaches the page; the causes beneath it are left out.
    reply.fail(result.error().outer());
  }
}

// The engine a row needs, or the failure that names the command; nothing for rows without it.
velmoranth_core::util::Result<std::optional<Engine>> engine_for(const CommandRow& row,
                                                                CommandContext& context,
                                                                const std::string& name) {
  if (!row.needs_engine) return std::optional<Engine>();
  std::optional<Engine> engine = started_engine(context);
  if (!engine)
    return command_failure(fmt::format("command {} needs the engine, which has not started", name));
  return engine;
}

CommandResult run_sync(const CommandRow& row, CommandContext& context, const CommandCall& call) {
  VM_TRY(const std::optional<Engine> engine, engine_for(row, context, call.name));
  const CommandArgs args = CommandArgs::of(call);
  // `input` only points at locals and at the call, so a body must not keep it past its return.
  const CommandInput input{context, call.window, call.name, args, engine ? &*engine : nullptr};
  try {
    return row.sync(input);
  } catch (...) {
    // Without this catch the exception would leave `invoke` on the calling thread, and the page
    // would not see its text.
    return Error::from_exception(std::current_exception());
  }
}

asio::awaitable<CommandResult> run_async_body(const CommandRow& row, CommandContext& context,
                                              const CommandCall& call) {
  auto engine = engine_for(row, context, call.name);
  if (!engine) co_return std::move(engine).error();
  const CommandArgs args = CommandArgs::of(call);
  const CommandInput input{context, call.window, call.name, args, *engine ? &**engine : nullptr};
  try {
    co_return co_await row.async(input);
  } catch (...) {
    co_return Error::from_exception(std::current_exception());
  }
}

// `call` is taken by value so that this coroutine's frame owns it: the references given to
// run_async_body then stay valid across each suspension, until the reply is sent.
asio::awaitable<void> run_async(const CommandRow& row, CommandContext& context, CommandCall call) {
  answer(call.reply, co_await run_async_body(row, context, call));
}

}  // namespace

void invoke(const CommandTable& table, CommandContext& context, CommandCall call) {
  const auto found = table.find(call.name);
  if (found == table.end()) {
    call.reply.fail(fmt::format("Command {} not found", call.name));
    return;
  }
  const CommandRow& row = found->second;
  if (row.mode == CommandRow::Mode::Sync) {
    answer(call.reply, run_sync(row, context, call));
    return;
  }
  // The call moves into the task, while the row is held by reference: map nodes stay in place when
  // other rows are added, but erasing or reassigning this row would affect a running task.
  auto task = [&row, &context, call = std::move(call)]() mutable {
    return run_async(row, context, std::move(call));
  };
  context.runtime.spawn(std::move(task));
}

}  // namespace velmoranth_desktop_lib::commands
