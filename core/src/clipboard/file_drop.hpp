#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmoranth_core::clipboard {

// The file-list data (CF_HDROP): the shell's 20-byte drop header (names at offset 20, drop point 0,0, not in
// a non-client area, wide names), then each name in UTF-16 with its zero, then one more zero unit.
std::vector<std::uint8_t> file_drop_block(std::span<const std::u16string> names);

}  // namespace velmoranth_core::clipboard
