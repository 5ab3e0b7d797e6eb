#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velmoranth_core::engine {

class Engine;

// Where an incoming transfer keeps its bytes until it is complete: an image in the media folder, a file in
// the download folder behind a leading dot. The name is derived from the sender, its resume key and the
// announced size alone, so a resumed transfer finds the same file, and nothing the sender chose reaches the
// path as text.
std::filesystem::path partial_file_path(const Engine& engine, std::string_view sender_id,
                                        std::string_view resume_key, std::uint64_t total_size, bool is_image);

}  // namespace velmoranth_core::engine
