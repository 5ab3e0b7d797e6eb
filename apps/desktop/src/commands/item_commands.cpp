/*
 * The commands on single history entries, plus one for the download folder. Most read an `id`,
 * hand it to the engine and answer null; a missing or mistyped argument ends the command before
 * the engine is touched. All rows are synchronous, so each body holds up the thread that called
 * `invoke` until it returns. All of them need the engine, so the bodies use the pointer without a
 * check.
 */
#include "commands/item_commands.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engine/history/history_items.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/sending/pin_entry.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/receiving/transfers.hpp"
#include "platform/opener.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;
namespace json = velmoranth_core::util::json;

namespace {

CommandResult send_item(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  const std::optional<velmoranth_core::store::HistoryEntry> entry = engine::find_entry(*input.engine, id);
  if (!entry) return command_failure("항목 없음");
  // A count of 0 is reported as a failure; any other count answers null, so the page does not
  // learn how many devices were reached.
  if (engine::send_entry_to_peers(*input.engine, *entry) == 0)
    return command_failure("페어링된 기기가 없습니다");
  return null_result();
}

CommandResult delete_item(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  engine::delete_entry(*input.engine, id);
  return null_result();
}

// An unknown id is no failure here, unlike in send_item: it gives the same answer as an entry
// without text.
CommandResult full_text(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  const std::optional<velmoranth_core::store::HistoryEntry> entry = engine::find_entry(*input.engine, id);
  json::Writer out;
  out.optional_string(entry ? entry->text : std::nullopt);
  return out.take();
}

// The page sends only an id; the engine turns it into the path, and if that fails the opener is
// not called.
CommandResult open_item(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  VM_TRY(const std::filesystem::path file, engine::resolve_item_file(*input.engine, id));
  VM_TRY_STATUS(input.context.opener->open(file));
  return null_result();
}

CommandResult reveal_item(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  VM_TRY(const std::filesystem::path file, engine::resolve_item_file(*input.engine, id));
  VM_TRY_STATUS(input.context.opener->reveal(file));
  return null_result();
}

// The folder may have been deleted since start; the user expects the button to work anyway.
CommandResult open_downloads(const CommandInput& input) {
  const std::filesystem::path& folder = (*input.engine)->downloadDir;
  std::error_code failed;
  // With the error_code overload a failure lands in `failed` instead of being thrown, and a folder
  // that already exists is not an error.
  std::filesystem::create_directories(folder, failed);
  if (failed) return velmoranth_core::util::Error::from_os(failed);
  VM_TRY_STATUS(input.context.opener->open_folder(folder));
  return null_result();
}

// `pinned` is the wanted state, not a toggle, and must be present: a missing or null value is an
// error, not false.
CommandResult set_pinned(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  VM_TRY(const bool pinned, input.args.boolean("pinned"));
  VM_TRY_STATUS(engine::set_pinned(*input.engine, id, pinned));
  return null_result();
}

// Nothing comes back from the engine call here, so the page gets null whatever the id was.
CommandResult cancel_transfer(const CommandInput& input) {
  VM_TRY(const std::string id, input.args.text("id"));
  engine::cancel_transfer(*input.engine, id);
  return null_result();
}

}  // namespace

void add_item_commands(CommandTable& table) {
  add_sync_command(table, "send_item", true, send_item);
  add_sync_command(table, "delete_item", true, delete_item);
  add_sync_command(table, "full_text", true, full_text);
  add_sync_command(table, "open_item", true, open_item);
  add_sync_command(table, "reveal_item", true, reveal_item);
  add_sync_command(table, "open_downloads", true, open_downloads);
  add_sync_command(table, "set_pinned", true, set_pinned);
  add_sync_command(table, "cancel_transfer", true, cancel_transfer);
}

}  // namespace velmoranth_desktop_lib::commands
