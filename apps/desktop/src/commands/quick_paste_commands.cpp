/*
 * Copies history entries to the clipboard and, for the quick window, can send a paste keystroke
 * afterwards. Arguments are checked first, then the clipboard is filled, then the window is
 * hidden, and the keystroke comes last. A failure at one step ends the command there, and what the
 * earlier steps did stays done.
 */
#include "commands/quick_paste_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/capture/entry_to_clipboard.hpp"
#include "engine/history/history_rules.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;
using velmoranth_core::util::Status;

namespace {

asio::awaitable<CommandResult> quick_paste(const CommandInput& input) {
  auto id = input.args.text("id");
  if (!id) co_return std::move(id).error();
  auto paste = input.args.boolean("paste");
  if (!paste) co_return std::move(paste).error();
  auto plain = input.args.optional_boolean("plain");
  if (!plain) co_return std::move(plain).error();

  // A plain copy needs a text; anything else (an image, a file, an unknown id) is copied in full.
  const std::optional<velmoranth_core::store::HistoryEntry> entry = engine::find_entry(*input.engine, *id);
  // The entry is looked up before the copy because both copy calls take the id by move. An unknown
  // id is not refused here: it goes to the full copy, whose error becomes the answer.
  const bool as_plain_text = *plain && entry && entry->text;
  Status copied;
  if (as_plain_text) {
    copied = co_await engine::copy_entry_as_plain_text(*input.engine, std::move(*id));
  } else {
    copied = co_await engine::copy_entry_to_clipboard(*input.engine, std::move(*id));
  }
  // The quick window stays shown, so the page can say why.
  if (!copied) co_return std::move(copied).error();

  input.context.hide_quick_window();
  // The answer tells the page whether a keystroke was sent: false after a copy alone, true after a
  // successful paste.
  if (!*paste) co_return std::string("false");
  // The job owns a copy of the callable, so the blocking pool needs nothing from `input`.
  auto job = [keystroke = input.context.paste_keystroke] { return keystroke(); };
  Status pasted = co_await (*input.engine)->runtime.spawn_blocking(std::move(job));
  if (!pasted) co_return std::move(pasted).error();
  co_return std::string("true");
}

asio::awaitable<CommandResult> copy_history_plain(const CommandInput& input) {
  auto id = input.args.text("id");
  if (!id) co_return std::move(id).error();
  Status copied = co_await engine::copy_entry_as_plain_text(*input.engine, std::move(id).value());
  if (!copied) co_return std::move(copied).error();
  co_return null_result();
}

}  // namespace

void add_quick_paste_commands(CommandTable& table) {
  add_async_command(table, "quick_paste", true, quick_paste);
  add_async_command(table, "copy_history_plain", true, copy_history_plain);
}

}  // namespace velmoranth_desktop_lib::commands
