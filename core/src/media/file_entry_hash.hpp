#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoranth_core::media {

// The content hash of a file entry, which stands for the file without reading it: SHA-256, as 64 lowercase
// hexadecimal digits, over the path text as the entry stores it, the size as an unsigned 64-bit big-endian
// number and the last-write time in Unix milliseconds as an unsigned 128-bit big-endian number. There is no
// kind tag. The same unchanged file gives the same hash; a write in between gives another.
std::string file_entry_hash(std::string_view path_text, std::uint64_t size, std::uint64_t modified_ms);

}  // namespace velmoranth_core::media
