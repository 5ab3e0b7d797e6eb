#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/rich_text.hpp"

using namespace velmoranth_core::protocol;

// Side-file content that reads back must survive a write and a second read unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = decode_rich_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  const std::string canonical = encode_rich_text(*decoded);
  const auto again = decode_rich_text(canonical);
  if (!again.ok() || !(*again == *decoded) || encode_rich_text(*again) != canonical) std::abort();
  return 0;
}
