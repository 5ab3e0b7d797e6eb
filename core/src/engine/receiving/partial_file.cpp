/*
 * Hashes the sender, the resume key and the size into a file name of fixed length, and picks the
 * folder by kind.
 */
#include "engine/receiving/partial_file.hpp"

#include <array>
#include <string>

#include "engine/engine.hpp"
#include "media/file_names.hpp"
#include "util/sha256.hpp"

namespace velmoranth_core::engine {

std::filesystem::path partial_file_path(const Engine& engine, std::string_view sender_id,
                                        std::string_view resume_key, std::uint64_t total_size,
                                        bool is_image) {
  // The zero byte between the parts makes "ab" and "c" hash differently from "a" and "bc".
  const std::array<std::uint8_t, 1> separator{0};
  std::array<std::uint8_t, 8> size_bytes{};
  for (std::size_t at = 0; at < size_bytes.size(); ++at) {
    // Highest byte first on every machine: 258 becomes six zeros, then 1 and 2.
    size_bytes[at] = static_cast<std::uint8_t>(total_size >> (8 * (size_bytes.size() - 1 - at)));
  }
  const std::string key =
      util::sha256_hex_parts({sender_id, separator, resume_key, separator, size_bytes}).substr(0, 32);
  const std::string suffix(media::partial_file_suffix);
  if (is_image) return engine->mediaDir / (key + suffix);
  return engine->downloadDir / ("." + key + suffix);
}

}  // namespace velmoranth_core::engine
