/*
 * Turns the payload of a call into typed values, or into errors that name the key and the command.
 * `of` sorts the payload into one of three shapes, and the getters then go through `value`, which
 * decides by that shape whether a key can be looked up. A payload that cannot be used is therefore
 * reported by the first getter that needs a key, not by `of`.
 */
#include "commands/command_args.hpp"

#include <fmt/format.h>

namespace velmoranth_desktop_lib::commands {

namespace json = velmoranth_core::util::json;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;

CommandArgs CommandArgs::of(const CommandCall& call) {
  CommandArgs args;
  args.command_ = call.name;
  const auto* text = std::get_if<std::string>(&call.args);
  if (!text) {
    args.shape_ = Shape::Bytes;
    return args;
  }
  // Parsing this kept copy instead of the call's own string lets the arguments stay readable after
  // the call is moved or gone.
  args.bytes_ = std::make_shared<const std::string>(*text);
  auto parsed = json::parse(std::string_view(*args.bytes_));
  // Otherwise the shape stays NotObject, so a required key is reported as missing, with no parse
  // error.
  if (parsed && parsed->type() == json::Type::Object) {
    args.shape_ = Shape::Object;
    args.root_ = std::move(parsed).value();
  }
  return args;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return Error(ErrorKind::InvalidInput,
               fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

Result<json::Value> CommandArgs::value(std::string_view key) const {
  if (shape_ == Shape::Bytes) {
    return invalid(key,
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               command_, key));
  }
  std::optional<json::Value> found;
  if (shape_ == Shape::Object) found = root_.find(key);
  if (!found) return invalid(key, fmt::format("command {} missing required key {}", command_, key));
  return *found;
}

// An error from `value` already carries the `invalid` text and is passed on as it is; only the
// decoder's reason is wrapped here, so the prefix appears once.
template <typename T, typename Read>
Result<T> CommandArgs::read(std::string_view key, Read read_value) const {
  VM_TRY(const json::Value found, value(key));
  auto read = read_value(found);
  if (!read) return invalid(key, read.error().outer());
  return std::move(read).value();
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  return read<std::string>(key, [](const json::Value& found) { return json::as_text(found); });
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  return read<bool>(key, [](const json::Value& found) { return json::as_bool(found); });
}

Result<std::uint64_t> CommandArgs::unsigned_integer(std::string_view key) const {
  return read<std::uint64_t>(key, [](const json::Value& found) { return json::as_u64(found); });
}

bool CommandArgs::absent_or_null(std::string_view key) const {
  if (shape_ == Shape::NotObject) return true;
  // A bytes payload does not count as absent: the optional getters go on to `value` and fail
  // there, where a non-object would give them their default.
  if (shape_ != Shape::Object) return false;
  const std::optional<json::Value> found = root_.find(key);
  return !found || found->is_null();
}

Result<std::optional<std::uint64_t>> CommandArgs::optional_unsigned_integer(std::string_view key) const {
  if (absent_or_null(key)) return std::optional<std::uint64_t>();
  VM_TRY(std::uint64_t number, unsigned_integer(key));
  return std::optional<std::uint64_t>(number);
}

Result<bool> CommandArgs::optional_boolean(std::string_view key) const {
  if (absent_or_null(key)) return false;
  return boolean(key);
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  return read<std::vector<std::string>>(key,
                                        [](const json::Value& found) { return json::as_text_list(found); });
}

}  // namespace velmoranth_desktop_lib::commands
