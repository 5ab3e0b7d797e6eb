#include "commands/clipboard_commands.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/capture/clipboard_capture.hpp"
#include "engine/engine.hpp"
#include "engine/capture/entry_to_clipboard.hpp"
#include "engine/capture/pack_files.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;
using velmoranth_core::util::Status;

namespace {

CommandResult null_or_error(Status status) {
  if (!status) return std::move(status).error();
  return null_result();
}

asio::awaitable<CommandResult> copy_item(const CommandInput& input) {
  auto id = input.args.text("id");
  if (!id) co_return std::move(id).error();
  co_return null_or_error(co_await engine::copy_entry_to_clipboard(*input.engine, std::move(id).value()));
}

asio::awaitable<CommandResult> send_clipboard(const CommandInput& input) {
  co_return null_or_error(co_await engine::send_captured_clip(*input.engine));
}

// The page's paths are used as they came: it is our own page, and a dropped path names what the user chose.
asio::awaitable<CommandResult> send_files(const CommandInput& input) {
  auto texts = input.args.text_list("paths");
  if (!texts) co_return std::move(texts).error();
  std::vector<std::filesystem::path> paths;
  paths.reserve(texts->size());
  for (const std::string& text : *texts) paths.push_back(velmoranth_core::platform::path_from_text(text));
  // Made before the co_await: g++ 12 destroys a lambda temporary inside a co_await expression twice.
  auto job = [engine = *input.engine, paths = std::move(paths)] {
    return engine::pack_files_for_send(engine, paths, true);
  };
  co_return null_or_error(co_await (*input.engine)->runtime.spawn_blocking(std::move(job)));
}

}  // namespace

void add_clipboard_commands(CommandTable& table) {
  add_async_command(table, "copy_item", true, copy_item);
  add_async_command(table, "send_clipboard", true, send_clipboard);
  add_async_command(table, "send_files", true, send_files);
}

}  // namespace velmoranth_desktop_lib::commands
