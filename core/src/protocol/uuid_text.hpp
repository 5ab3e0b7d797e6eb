#pragma once

#include <string_view>

namespace velmoranth_core::protocol {

// 8-4-4-4-12 hexadecimal digits of either case, separated by hyphens: the form of every id that devices of
// this protocol make. Only such ids may become file names.
bool is_uuid_text(std::string_view text);

}  // namespace velmoranth_core::protocol
