#pragma once

// The HTML and RTF forms of a formatted copy, kept beside its history entry in a side file of the media
// folder named "<entry id>.rich.json".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::protocol {

// Keys: "text" (always), "html" and "rtf" (only when present, never null).
struct RichText {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;

  bool operator==(const RichText&) const = default;
};

inline constexpr std::string_view rich_text_suffix = ".rich.json";

std::string encode_rich_text(const RichText& rich);

util::Result<RichText> decode_rich_text(std::string_view bytes);

// Writes the side file of entry `entry_id` in `media_dir` with one write that creates or truncates it,
// readable by the owner only. Its "text" is always empty: the entry keeps the only copy of the plain text.
// Returns the file's path as UTF-8 text (ill-formed bytes replaced), or nothing when the id is not a UUID
// text or the file could not be written.
std::optional<std::string> save_rich_text(const std::filesystem::path& media_dir, std::string_view entry_id,
                                          const RichText& copy);

// Reads a side file back; fails with the error of reading it or of decoding its content.
util::Result<RichText> load_rich_text(const std::filesystem::path& file);

}  // namespace velmoranth_core::protocol
