/*
 * Answers the framework commands a page sends: window, dialog, autostart and version calls. The
 * command is looked up by name in a fixed table, its JSON arguments are parsed into a PluginArgs,
 * and the table's body runs on them. The two dialog bodies pass the reply on, to be answered when
 * the user closes the dialog; the others return a Result that `now` turns into the reply. Decoding
 * errors travel up through VM_TRY, worded with the argument's key and the command's name.
 */
#include "host/calls/plugin_commands.hpp"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/app_context.hpp"
#include "host/calls/file_dialogs.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

namespace json = velmoranth_core::util::json;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

// One call's arguments: the object and the texts its errors are worded with.
struct PluginArgs {
  // A reference, so a PluginArgs must not outlive the call it was made from; work that ends later
  // has to copy what it needs, as the dialog bodies do with the reply.
  const commands::CommandCall& call;
  json::Value object;

  Error invalid(std::string_view key, std::string_view reason) const {
    return Error(ErrorKind::InvalidInput,
                 fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, reason));
  }

  // The member, or nothing when it is absent or null.
  std::optional<json::Value> optional(std::string_view key) const {
    std::optional<json::Value> found = object.find(key);
    if (found && found->is_null()) return std::nullopt;
    return found;
  }

  // Keeps two outcomes apart: an absent or null member is a success holding an empty optional,
  // while a member that `decode` refuses is an error. The caller picks the default, so
  // `{"multiple": null}` and `{}` both end as false in open_options.
  template <typename T>
  Result<std::optional<T>> read(std::string_view key, Result<T> (*decode)(const json::Value&)) const {
    const std::optional<json::Value> found = optional(key);
    if (!found) return std::optional<T>();
    Result<T> value = decode(*found);
    if (!value) return invalid(key, value.error().outer());
    return std::optional<T>(std::move(value).value());
  }
};

// Arguments that are not held as text, a text that does not parse and JSON such as `[1]` all end
// in the same error, because `object` stays empty.
Result<json::Value> parse_args(const commands::CommandCall& call) {
  const auto* text = std::get_if<std::string>(&call.args);
  std::optional<json::Value> object;
  if (text != nullptr) {
    auto parsed = json::parse(std::string_view(*text));
    if (parsed && parsed->type() == json::Type::Object) object = std::move(parsed).value();
  }
  if (!object) {
    return Error(ErrorKind::InvalidInput,
                 fmt::format("invalid args for command `{}`: expected a JSON object", call.name));
  }
  return *object;
}

// The window named by `label`, else the caller's.
Result<WebWindow*> target_window(const PluginServices& services, const PluginArgs& args) {
  VM_TRY(const std::optional<std::string> label, args.read<std::string>("label", json::as_text));
  // Binds to the decoded label or to the caller's name without a copy; both live until the
  // function returns. A call can thus act on a window other than its own.
  const std::string& name = label ? *label : args.call.window;
  WebWindow* window = services.windows.find(name);
  if (window == nullptr) return Error(ErrorKind::NotFound, "no window " + name);
  return window;
}

// A success value must already be JSON text, since it is handed on unchanged; an error is reduced
// to its outer text.
void answer(const commands::Reply& reply, const Result<std::string>& result) {
  if (result) {
    reply.succeed(*result);
  } else {
    reply.fail(result.error().outer());
  }
}

Result<std::string> null_after(const Status& status) {
  if (!status) return status.error();
  return std::string("null");
}

using WindowAction = std::function<Status(QtWindowService&, WebWindow&, const PluginArgs&)>;

// The window is resolved first, so a bad label or a missing window is reported before the action
// looks at its own arguments, and the action can take the window by reference.
Result<std::string> on_window(const PluginServices& services, const PluginArgs& args,
                              const WindowAction& action) {
  VM_TRY(WebWindow * window, target_window(services, args));
  return null_after(action(services.windows, *window, args));
}

Status set_theme(QtWindowService&, WebWindow& window, const PluginArgs& args) {
  static constexpr std::array<std::string_view, 2> variants{"light", "dark"};
  // `optional` treats absent and null alike, but here they differ: `{}` is refused, while
  // `{"value": null}` goes on to set an empty variant. The raw lookup has to come first to tell
  // them apart.
  if (!args.object.find("value")) {
    return args.invalid("value", fmt::format("command {} missing required key value", args.call.name));
  }
  const std::optional<json::Value> value = args.optional("value");
  if (!value) {
    window.set_theme_variant("");
    return {};
  }
  Result<std::size_t> chosen = json::as_variant(*value, variants);
  if (!chosen) return args.invalid("value", chosen.error().outer());
  window.set_theme_variant(variants[*chosen]);
  return {};
}

Status start_dragging(QtWindowService&, WebWindow& window, const PluginArgs&) {
  if (window.start_system_move()) return {};
  return Error(ErrorKind::Other, "the window system cannot move window " + window.label());
}

// The dialog's `options` object, read with the same texts; an empty one when absent or null.
Result<PluginArgs> dialog_options(const PluginArgs& args) {
  const std::optional<json::Value> given = args.optional("options");
  if (!given) return PluginArgs{args.call, json::Value()};
  if (given->type() != json::Type::Object) return args.invalid("options", "expected an object");
  return PluginArgs{args.call, *given};
}

Result<OpenDialogOptions> open_options(const PluginArgs& args) {
  OpenDialogOptions options;
  VM_TRY(const PluginArgs inner, dialog_options(args));
  VM_TRY(const std::optional<bool> multiple, inner.read<bool>("multiple", json::as_bool));
  VM_TRY(const std::optional<bool> directory, inner.read<bool>("directory", json::as_bool));
  options.multiple = multiple.value_or(false);
  options.directory = directory.value_or(false);
  return options;
}

// The error names `filters` when the entry itself is not an object, but `name` or `extensions`
// when a member has the wrong type. An entry `{}` passes, with an empty name and no extensions.
Result<SaveFilter> save_filter(const PluginArgs& args, const json::Value& value) {
  if (value.type() != json::Type::Object) return args.invalid("filters", "each filter must be an object");
  const PluginArgs filter{args.call, value};
  VM_TRY(std::optional<std::string> name, filter.read<std::string>("name", json::as_text));
  VM_TRY(std::optional<std::vector<std::string>> extensions,
         filter.read<std::vector<std::string>>("extensions", json::as_text_list));
  return SaveFilter{name.value_or(""), extensions.value_or(std::vector<std::string>{})};
}

Result<SaveDialogOptions> save_options(const PluginArgs& args) {
  SaveDialogOptions options;
  VM_TRY(const PluginArgs inner, dialog_options(args));
  VM_TRY(options.default_path, inner.read<std::string>("defaultPath", json::as_text));
  const std::optional<json::Value> filters = inner.optional("filters");
  if (filters) {
    if (filters->type() != json::Type::Array) return inner.invalid("filters", "expected a list");
    for (const json::Value& value : filters->items()) {
      VM_TRY(SaveFilter filter, save_filter(inner, value));
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

// `enabled_wanted` counts only when `change` is true. Without a manager a query fails just as a
// change does, with the stored error. A query answers the JSON text `true` or `false`, a change
// answers `null`.
Result<std::string> autostart_state(const PluginServices& services, bool enabled_wanted, bool change) {
  if (!services.autostart) return services.autostart.error();
  const autostart::AutostartManager& manager = *services.autostart;
  if (!change) {
    VM_TRY(const bool enabled, manager.is_enabled());
    return std::string(enabled ? "true" : "false");
  }
  return null_after(enabled_wanted ? manager.enable() : manager.disable());
}

// A success reply has to be JSON, so the version goes out as a JSON string and not as bare text.
std::string version_json() {
  std::string out;
  json::append_escaped(out, config::version_text);
  return out;
}

// Answers the call itself, at once or later.
using PluginBody = std::function<void(const PluginServices&, const PluginArgs&)>;

// Adapts a body that computes its answer into one that sends it: the reply is given before the
// returned function ends, so a body that waits for the user cannot go through here.
PluginBody now(std::function<Result<std::string>(const PluginServices&, const PluginArgs&)> body) {
  return [body = std::move(body)](const PluginServices& services, const PluginArgs& args) {
    answer(args.call.reply, body(services, args));
  };
}

PluginBody window_command(WindowAction action) {
  return now([action = std::move(action)](const PluginServices& services, const PluginArgs& args) {
    return on_window(services, args, action);
  });
}

// A request of the window service on the target window.
PluginBody service_command(Status (QtWindowService::*request)(std::string_view)) {
  return window_command([request](QtWindowService& windows, WebWindow& window, const PluginArgs&) {
    return (windows.*request)(window.label());
  });
}

Status toggle_maximize(QtWindowService&, WebWindow& window, const PluginArgs&) {
  window.toggle_maximized();
  return {};
}

const std::map<std::string, PluginBody, std::less<>>& plugin_bodies() {
  static const std::map<std::string, PluginBody, std::less<>> bodies{
      {"plugin:window|show", service_command(&QtWindowService::show)},
      {"plugin:window|hide", service_command(&QtWindowService::hide)},
      {"plugin:window|set_focus", service_command(&QtWindowService::set_focus)},
      {"plugin:window|set_theme", window_command(set_theme)},
      {"plugin:window|start_dragging", window_command(start_dragging)},
      {"plugin:window|internal_toggle_maximize", window_command(toggle_maximize)},
      {"plugin:dialog|open",
       [](const PluginServices& services, const PluginArgs& args) {
         // Wrong options are answered at once; otherwise the dialog gets its own copy of the reply
         // and the body returns while the dialog is open. The parent is the calling window, as
         // `label` is not read here.
         Result<OpenDialogOptions> options = open_options(args);
         if (!options) return args.call.reply.fail(options.error().outer());
         open_file_dialog(services.windows.find(args.call.window), *options, args.call.reply);
       }},
      {"plugin:dialog|save",
       [](const PluginServices& services, const PluginArgs& args) {
         Result<SaveDialogOptions> options = save_options(args);
         if (!options) return args.call.reply.fail(options.error().outer());
         save_file_dialog(services.windows.find(args.call.window), *options, args.call.reply);
       }},
      {"plugin:autostart|is_enabled", now([](const PluginServices& services, const PluginArgs&) {
         return autostart_state(services, false, false);
       })},
      {"plugin:autostart|enable", now([](const PluginServices& services, const PluginArgs&) {
         return autostart_state(services, true, true);
       })},
      {"plugin:autostart|disable", now([](const PluginServices& services, const PluginArgs&) {
         return autostart_state(services, false, true);
       })},
      {"plugin:app|version",
       now([](const PluginServices&, const PluginArgs&) -> Result<std::string> { return version_json(); })},
  };
  return bodies;
}

}  // namespace

// The name is checked before the arguments, so an unsupported command is refused as such whatever
// it carries. `call` is this function's own copy and ends with it, together with the PluginArgs
// that refers to it.
void run_plugin_command(const PluginServices& services, commands::CommandCall call) {
  const auto body = plugin_bodies().find(call.name);
  if (body == plugin_bodies().end()) {
    call.reply.fail(call.name + " is not supported");
    return;
  }
  Result<json::Value> object = parse_args(call);
  if (!object) {
    call.reply.fail(object.error().outer());
    return;
  }
  body->second(services, PluginArgs{call, *object});
}

}  // namespace velmoranth_desktop_lib::host
