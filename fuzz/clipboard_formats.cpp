/*
 * Feeds one input to the HTML and the text reader and aborts when an accepted result breaks a
 * rule: the fragment must be a bounded, non-blank piece of the input, and the text must survive a
 * trip through UTF-16. Refused input is passed over.
 */
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "clipboard/html_format.hpp"
#include "clipboard/text_format.hpp"
#include "util/utf8.hpp"
#include "util/white_space.hpp"

// The same bytes as another program's "HTML Format" data and as its Unicode text data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace clipboard = velmoranth_core::clipboard;
  namespace util = velmoranth_core::util;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto fragment = clipboard::html_fragment(std::span(data, size))) {
    if (bytes.find(*fragment) == std::string_view::npos) std::abort();
    if (fragment->size() > clipboard::max_html_fragment_bytes) std::abort();
    if (!util::is_valid_utf8(*fragment) || util::trim_white_space(*fragment).empty()) std::abort();
  }

  // An odd last byte is dropped: five bytes give two units.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Low byte first: 0x41 0x00 becomes U+0041.
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  if (const auto text = clipboard::text_from_unicode_units(units)) {
    if (text->empty() || text->find('\0') != std::string::npos || !util::is_valid_utf8(*text)) std::abort();
    if (util::utf8_from_utf16(util::utf16_from_utf8(*text)) != *text) std::abort();
    // The answer is ignored; the call only has to return.
    clipboard::is_bare_link(*text);
  }
  return 0;
}
