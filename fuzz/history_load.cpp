#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/history.hpp"

namespace store = velmoranth_core::store;

// Whatever the reader accepts must be written in a form that reads back as the same record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto loaded = store::parse_history(bytes);
  if (!loaded.ok()) return 0;
  const auto reread = store::parse_history(store::history_json(*loaded));
  if (!reread.ok() || !(*reread == *loaded)) std::abort();
  return 0;
}
