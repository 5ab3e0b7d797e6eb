#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "util/json.hpp"

namespace velmoranth_core::store {

// The kind of a history entry or of a clip on the wire.
enum class ClipKind { Text, Image, File };

// The JSON strings of the kinds, in the order of the enumeration.
inline constexpr std::array<std::string_view, 3> clip_kind_texts = {"text", "image", "file"};

inline std::string_view clip_kind_text(ClipKind kind) {
  return clip_kind_texts[static_cast<std::size_t>(kind)];
}

// Exactly one of the three strings, case included; anything else is an "unknown variant" error.
util::Result<ClipKind> read_clip_kind(const util::json::Value& value);

}  // namespace velmoranth_core::store
