/*
 * Compares a whole file drop block byte by byte, from its 20-byte header to the extra zero unit
 * that closes the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/file_drop.hpp"

using namespace velmoranth_core::clipboard;

TEST(FileDropBlock, HoldsTheHeaderThenWideNamesWithADoubleZero) {
  // The second name covers a surrogate pair: U+1F600 is D83D DE00, stored as 3D D8 00 DE.
  const std::vector<std::u16string> names = {u"C:\\a", u"D:\\폴더\\\U0001F600"};
  // clang-format off
  const std::vector<std::uint8_t> expected = {
      20, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                      // drop header
      'C', 0, ':', 0, '\\', 0, 'a', 0, 0, 0,                                                  // C:\a
      'D', 0, ':', 0, '\\', 0, 0xF4, 0xD3, 0x54, 0xB3, '\\', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0,  // D:\폴더\😀
      0, 0,                                                                                   // end of the list
  };
  // clang-format on
  EXPECT_EQ(file_drop_block(names), expected);
}
