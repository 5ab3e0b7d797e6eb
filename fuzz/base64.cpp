#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/base64.hpp"

// What the decoder accepts must encode back to the same text: the format has one text per byte string.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = velmoranth_core::util::base64_decode(text);
  if (decoded.ok() && velmoranth_core::util::base64_encode(*decoded) != text) std::abort();
  return 0;
}
