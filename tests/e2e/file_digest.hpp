#pragma once

// The SHA-256 of a whole file as 64 lowercase hexadecimal digits, for comparing a received file with its
// source. The end-to-end files are a few MiB, so the file is read whole.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "util/sha256.hpp"

namespace velmoranth_e2e {

inline std::optional<std::string> file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return velmoranth_core::util::sha256_hex_parts({bytes});
}

}  // namespace velmoranth_e2e
