/*
 * Builds the data block of a file list: a 20-byte header, then the UTF-16 names, each ended by a
 * zero unit, and one more zero unit that closes the list.
 */
#include "clipboard/file_drop.hpp"

namespace velmoranth_core::clipboard {

namespace {

constexpr std::uint32_t drop_header_size = 20;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_unit(std::vector<std::uint8_t>& out, char16_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::vector<std::uint8_t> file_drop_block(std::span<const std::u16string> names) {
  // The extra 2 bytes are the closing zero unit. A single four-unit name takes (4 + 1) × 2 = 10
  // bytes, so its block has 20 + 2 + 10 = 32.
  std::size_t size = drop_header_size + 2;
  for (const std::u16string& name : names) size += (name.size() + 1) * 2;
  std::vector<std::uint8_t> block;
  block.reserve(size);
  // The offset from the start of the block to the first name, which here equals the header's size.
  put_u32(block, drop_header_size);
  put_u32(block, 0);  // drop point x
  put_u32(block, 0);  // drop point y
  put_u32(block, 0);  // not dropped on a non-client area
  put_u32(block, 1);  // the names are UTF-16
  for (const std::u16string& name : names) {
    for (const char16_t unit : name) put_unit(block, unit);
    put_unit(block, u'\0');
  }
  put_unit(block, u'\0');
  return block;
}

}  // namespace velmoranth_core::clipboard
