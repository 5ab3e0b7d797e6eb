/*
 * Converts between clipboard "HTML Format" data and the html fragment inside it. On a read,
 * html_fragment validates the bytes as UTF-8, takes the offsets from scan_html_header and only
 * then checks and cuts the range, because the scanner hands back offsets it has not compared with
 * the data. On a write, html_block works out its offsets from fixed sizes before it appends
 * anything, so its header text and the size constants must change together.
 */
#include "clipboard/html_format.hpp"

#include <limits>

#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::clipboard {

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "offsets are read into 64-bit sizes");

namespace {

// Leading zeros are dropped first, so a value of zeros alone is empty and refused; then an optional "+"
// and at least one digit, nothing else, within 64 bits.
std::optional<std::uint64_t> parse_offset(std::string_view value) {
  while (value.starts_with('0')) value.remove_prefix(1);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently: after
    // 1844674407370955161 a digit 5 still fits 64 bits, while a 6 is refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// Fills from the last digit backwards, so 143 becomes "0000000143". The fixed width keeps the
// header's size independent of the offsets; a value needs to be below 10,000,000,000, as higher
// digits are dropped.
void append_ten_digits(std::string& out, std::size_t value) {
  char digits[10];
  for (int i = 9; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, sizeof digits);
}

constexpr std::string_view document_start = "\r\n<html>\r\n<body>\r\n<!--StartFragment-->\r\n";
constexpr std::string_view document_end = "\r\n<!--EndFragment-->\r\n</body>\r\n</html>";
// The bytes html_block writes before document_start: 63 of names, version and line breaks plus
// four offsets of 10 digits.
constexpr std::size_t header_size = 103;
// Steps over the line break that opens document_start, so StartHTML points at "<html>".
constexpr std::size_t html_start = header_size + 2;
// 103 + 40 = 143, the first byte after the line break that follows the StartFragment comment.
constexpr std::size_t fragment_start = header_size + document_start.size();

}  // namespace

FragmentRange scan_html_header(std::string_view data) {
  FragmentRange range{0, data.size()};
  std::string_view rest = data;
  bool more = true;
  while (more) {
    const std::size_t line_end = rest.find('\n');
    // On the last line line_end is npos, so substr takes all that remains and the loop ends after
    // this pass.
    std::string_view line = rest.substr(0, line_end);
    more = line_end != std::string_view::npos;
    if (more) rest.remove_prefix(line_end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) break;
    const std::string_view key = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // A second colon ends the value: "143:7" is read as 143.
    value = value.substr(0, value.find(':'));
    if (key != "StartFragment" && key != "EndFragment") continue;
    const std::optional<std::uint64_t> offset = parse_offset(value);
    if (!offset) break;
    (key == "StartFragment" ? range.start : range.end) = static_cast<std::size_t>(*offset);
  }
  return range;
}

std::optional<std::string> html_fragment(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (!util::is_valid_utf8(text)) return std::nullopt;
  const FragmentRange range = scan_html_header(text);
  // Comes before the boundary tests and the subtraction, which need an ordered range inside the
  // text.
  if (range.start > range.end || range.end > text.size()) return std::nullopt;
  if (!util::is_char_boundary(text, range.start) || !util::is_char_boundary(text, range.end)) {
    return std::nullopt;
  }
  const std::string_view fragment = text.substr(range.start, range.end - range.start);
  if (fragment.size() > max_html_fragment_bytes || util::trim_white_space(fragment).empty()) {
    return std::nullopt;
  }
  return std::string(fragment);
}

std::string html_block(std::string_view fragment) {
  // For a 9-byte fragment the end is 143 + 9 = 152, and the whole block is 152 + 38 = 190 bytes.
  const std::size_t fragment_end = fragment_start + fragment.size();
  const std::size_t html_end = fragment_end + document_end.size();
  std::string block;
  block.reserve(html_end);
  block += "Version:0.9\r\nStartHTML:";
  append_ten_digits(block, html_start);
  block += "\r\nEndHTML:";
  append_ten_digits(block, html_end);
  block += "\r\nStartFragment:";
  append_ten_digits(block, fragment_start);
  block += "\r\nEndFragment:";
  append_ten_digits(block, fragment_end);
  block += document_start;
  block += fragment;
  block += document_end;
  return block;
}

}  // namespace velmoranth_core::clipboard
