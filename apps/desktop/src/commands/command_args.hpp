#pragma once

// The named arguments of one call, read by key with the texts the page shows for a bad call:
// "invalid args `{key}` for command `{name}`: {reason}".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_call.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::commands {

class CommandArgs {
 public:
  // Arguments that do not parse, or parse to anything but an object, count as not an object.
  static CommandArgs of(const CommandCall& call);

  velmoranth_core::util::Result<std::string> text(std::string_view key) const;
  velmoranth_core::util::Result<bool> boolean(std::string_view key) const;
  velmoranth_core::util::Result<std::uint64_t> unsigned_integer(std::string_view key) const;
  // Absent, null, or arguments that are not an object: none.
  velmoranth_core::util::Result<std::optional<std::uint64_t>> optional_unsigned_integer(
      std::string_view key) const;
  // Absent, null, or arguments that are not an object: false.
  velmoranth_core::util::Result<bool> optional_boolean(std::string_view key) const;
  velmoranth_core::util::Result<std::vector<std::string>> text_list(std::string_view key) const;
  // The value of a key, for a record read by its own decoder; `invalid` wraps that decoder's error. It reads
  // the bytes these arguments keep: it must not outlive them.
  velmoranth_core::util::Result<velmoranth_core::util::json::Value> value(std::string_view key) const;
  velmoranth_core::util::Error invalid(std::string_view key, std::string_view reason) const;

 private:
  enum class Shape { Object, NotObject, Bytes };
  bool absent_or_null(std::string_view key) const;
  template <typename T, typename Read>
  velmoranth_core::util::Result<T> read(std::string_view key, Read read_value) const;

  std::string command_;
  Shape shape_ = Shape::NotObject;
  // The values read in place from these bytes; shared, so that copies and moves keep them where they are.
  std::shared_ptr<const std::string> bytes_;
  velmoranth_core::util::json::Value root_;
};

}  // namespace velmoranth_desktop_lib::commands
