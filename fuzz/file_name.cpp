/*
 * Sanitises the input as a file name under both rule sets and aborts if a result breaks a
 * condition in the shared check.
 */
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/file_names.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace media = velmoranth_core::media;
namespace util = velmoranth_core::util;

namespace {

// What every sanitised name must be, whatever a peer sent: one valid, bounded name that shows what it is.
void check(const std::string& name, media::NameRules rules) {
  // Bytes and scalars are bounded separately because they differ: a Korean syllable is one scalar
  // but three bytes.
  if (name.empty() || name.size() > 200 || util::count_scalars(name) > media::max_file_name_scalars)
    std::abort();
  if (!util::is_valid_utf8(name) || name.ends_with(media::partial_file_suffix)) std::abort();
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and wrongly count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::string_view("/\\\"*:<>?|").find(c) != std::string_view::npos) {
      std::abort();
    }
  }
  // C1 controls, then the bidirectional embeddings, overrides and isolates.
  constexpr char32_t unsafe_ranges[][2] = {{0x80, 0x9F}, {0x202A, 0x202E}, {0x2066, 0x2069}};
  for (const auto& range : unsafe_ranges) {
    for (char32_t scalar = range[0]; scalar <= range[1]; ++scalar) {
      // The search uses the encoded form, as U+0080 is C2 80 and a lone 0x80 also occurs inside
      // permitted characters.
      std::string unsafe;
      util::append_utf8(unsafe, scalar);
      if (name.find(unsafe) != std::string::npos) std::abort();
    }
  }
  // Under the Posix rules a final dot or space is allowed.
  if (rules == media::NameRules::Windows && (name.ends_with('.') || name.ends_with(' '))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto rules : {media::NameRules::Posix, media::NameRules::Windows}) {
    check(media::sanitize_file_name(text, rules), rules);
  }
  return 0;
}
