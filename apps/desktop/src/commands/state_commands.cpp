/*
 * Answers the page's commands about engine state, settings, running apps and quick window presets.
 * Each handler runs synchronously: it decodes its arguments, makes its call and returns JSON text,
 * with null where there is nothing to report. Arguments are read before the engine is changed, so
 * a bad one leaves the state as it was.
 */
#include "commands/state_commands.hpp"

#include <string>
#include <utility>

#include "apps/window_list.hpp"
#include "commands/app_list.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/ui/pause.hpp"
#include "engine/devices/peer_ops.hpp"
#include "engine/ui/settings_ops.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "quick/quick_presets.hpp"
#include "quick/quick_shortcut.hpp"
#include "store/config.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::commands {

namespace engine = velmoranth_core::engine;
namespace json = velmoranth_core::util::json;

namespace {

CommandResult snapshot(const CommandInput& input) {
  return engine::serialize_snapshot(engine::build_snapshot(*input.engine, true));
}

CommandResult set_paused(const CommandInput& input) {
  VM_TRY(const bool paused, input.args.boolean("paused"));
  engine::set_paused(*input.engine, paused);
  return null_result();
}

CommandResult set_paused_for(const CommandInput& input) {
  // The argument may be absent, and the empty optional is handed on as it is, so `pause_for`
  // decides what a pause without a length means.
  VM_TRY(const std::optional<std::uint64_t> minutes, input.args.optional_unsigned_integer("minutes"));
  engine::pause_for(*input.engine, minutes);
  return null_result();
}

CommandResult set_peer_auto_send(const CommandInput& input) {
  VM_TRY(const std::string device_id, input.args.text("deviceId"));
  // Both arguments are read before the engine call, so a valid device id with a bad "on" changes
  // nothing.
  VM_TRY(const bool on, input.args.boolean("on"));
  engine::set_peer_auto_send(*input.engine, device_id, on);
  return null_result();
}

// Builds an array of objects with the members "id" and "label", in the order the presets are
// offered; without presets the answer is an empty array.
CommandResult quick_presets(const CommandInput&) {
  json::Writer out;
  out.begin_array();
  for (const quick::QuickPreset& preset : quick::offered_quick_presets()) {
    out.begin_object().key("id").string(preset.id).key("label").string(preset.label).end_object();
  }
  out.end_array();
  return out.take();
}

// The page asks before it pastes; this build has nothing to ask the user, so the answer is always yes.
CommandResult paste_permission(const CommandInput& input) {
  // The value is not used, but a call whose "prompt" is not a boolean still gets an argument
  // error.
  VM_TRY_STATUS(input.args.boolean("prompt"));
  return std::string("true");
}

CommandResult running_apps(const CommandInput& input) {
  // The list comes from the context's window source and not from the engine, which is why this row
  // is registered with false.
  const auto listed = distinct_apps_by_name(velmoranth_core::apps::list_window_apps(*input.context.windows));
  return engine::serialize_app_refs(listed);
}

// Saved settings stay saved when the shortcut cannot be registered; the failure then names the shortcut.
CommandResult update_settings(const CommandInput& input) {
  VM_TRY(const json::Value value, input.args.value("settings"));
  auto settings = velmoranth_core::store::decode_settings(value);
  // A decoding failure is reported as an invalid "settings" argument, in the same form as other
  // argument errors.
  if (!settings) return input.args.invalid("settings", settings.error().outer());
  // Copied out now because the next step moves the settings into the engine, while the shortcut is
  // still needed after that.
  const std::string shortcut = settings->quickShortcut;
  // If the engine rejects the settings, the command ends here and the shortcut registration is
  // left alone.
  VM_TRY_STATUS(engine::update_settings(*input.engine, std::move(settings).value()));
  VM_TRY_STATUS(quick::register_quick_shortcut(input.context.quick, *input.context.hot_keys, shortcut));
  return null_result();
}

CommandResult clear_history(const CommandInput& input) {
  engine::clear_history(*input.engine);
  return null_result();
}

}  // namespace

// The flag is true for the handlers that dereference `input.engine` and false for those that do
// not. A handler that starts using the engine needs its flag changed too.
void add_state_commands(CommandTable& table) {
  add_sync_command(table, "snapshot", true, snapshot);
  add_sync_command(table, "set_paused", true, set_paused);
  add_sync_command(table, "set_paused_for", true, set_paused_for);
  add_sync_command(table, "set_peer_auto_send", true, set_peer_auto_send);
  add_sync_command(table, "running_apps", false, running_apps);
  add_sync_command(table, "quick_presets", false, quick_presets);
  add_sync_command(table, "paste_permission", false, paste_permission);
  add_sync_command(table, "clear_history", true, clear_history);
  add_sync_command(table, "update_settings", true, update_settings);
}

}  // namespace velmoranth_desktop_lib::commands
