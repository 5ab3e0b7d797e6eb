/*
 * Two asynchronous commands over the started engine: one answers with its diagnostics in
 * serialized form, the other passes the page's path to the log export and answers with that call's
 * own result. Both rows ask for the engine, which is why the bodies dereference it unchecked.
 */
#include "commands/diagnostics_commands.hpp"

#include <utility>

#include "engine/ui/diagnostics.hpp"
#include "engine/engine.hpp"
#include "log_export/log_export.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;

namespace {

asio::awaitable<CommandResult> diagnostics(const CommandInput& input) {
  const engine::Diagnostics survey = co_await engine::build_diagnostics(*input.engine);
  co_return engine::serialize_diagnostics(survey);
}

// The path comes from the save dialog of our own page.
asio::awaitable<CommandResult> export_logs(const CommandInput& input) {
  auto path = input.args.text("path");
  if (!path) co_return std::move(path).error();
  // Qualified because plain export_logs would name this command itself.
  co_return co_await velmoranth_desktop_lib::export_logs(*input.engine,
                                                         velmoranth_core::platform::path_from_text(*path));
}

}  // namespace

void add_diagnostics_commands(CommandTable& table) {
  add_async_command(table, "diagnostics", true, diagnostics);
  add_async_command(table, "export_logs", true, export_logs);
}

}  // namespace velmoranth_desktop_lib::commands
