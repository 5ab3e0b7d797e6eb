#include "bridge/bridge_commands.hpp"

#include <utility>

#include "bridge/scenario_commands.hpp"
#include "clipboard/captured_clip.hpp"
#include "commands/desktop_commands.hpp"
#include "engine/engine.hpp"
#include "util/json.hpp"

namespace velmoranth_e2e {

namespace commands = velmoranth_desktop_lib::commands;
namespace clipboard = velmoranth_core::clipboard;
using commands::CommandInput;
using commands::CommandResult;

namespace {

asio::awaitable<CommandResult> set_clipboard(const CommandInput& input) {
  auto text = input.args.text("text");
  if (!text) co_return std::move(text).error();
  auto write = [backend = (*input.engine)->clipboard, clip = clipboard::CapturedClip(clipboard::TextClip{*text})] {
    return backend->write(clip);
  };
  auto written = co_await (*input.engine)->runtime.spawn_blocking(std::move(write));
  if (!written) co_return std::move(written).error();
  co_return commands::null_result();
}

std::string clip_json(const clipboard::CapturedClip& clip) {
  velmoranth_core::util::json::Writer out;
  out.begin_object();
  if (const auto* text = std::get_if<clipboard::TextClip>(&clip)) {
    out.key("kind").string("text").key("text").string(text->text);
  } else if (const auto* rich = std::get_if<clipboard::RichClip>(&clip)) {
    out.key("kind").string("rich").key("text").string(rich->text);
  } else if (std::holds_alternative<clipboard::ImageClip>(clip)) {
    out.key("kind").string("image").key("text").null();
  } else {
    out.key("kind").string("files").key("text").null();
  }
  out.end_object();
  return out.take();
}

asio::awaitable<CommandResult> current_clipboard(const CommandInput& input) {
  auto read = [backend = (*input.engine)->clipboard] { return backend->read(); };
  auto clip = co_await (*input.engine)->runtime.spawn_blocking(std::move(read));
  if (!clip) co_return std::move(clip).error();
  if (!*clip) co_return commands::null_result();
  co_return clip_json(**clip);
}

}  // namespace

commands::CommandTable bridge_command_table() {
  commands::CommandTable table = commands::desktop_commands();
  commands::add_async_command(table, "bridge.set_clipboard", true, set_clipboard);
  commands::add_async_command(table, "bridge.clipboard", true, current_clipboard);
  add_scenario_commands(table);
  return table;
}

}  // namespace velmoranth_e2e
