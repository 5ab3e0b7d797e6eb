/*
 * Narrows one view of the text step by step, without copying, until only the digits of the build
 * number are left to parse. A step that finds nothing ends the search with no label.
 */
#include <cstdint>

#include "osinfo/os_label.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::osinfo {

namespace {

std::string_view last_word(std::string_view text) {
  std::string_view last;
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t space = util::white_space_length(text, at); space != 0) {
      at += space;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && util::white_space_length(text, at) == 0) ++at;
    last = text.substr(start, at - start);
  }
  return last;
}

// One or more digits with an optional leading "+", within the unsigned 32-bit range.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot wrap, however long the text is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::string> windows_label_from_ver(std::string_view output) {
  const std::size_t open = output.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view bracket = output.substr(open + 1);
  // When find returns npos, substr keeps the whole rest, so a missing closing bracket is
  // tolerated.
  bracket = bracket.substr(0, bracket.find('['));
  bracket = bracket.substr(0, bracket.find(']'));

  // For "[Version 10.0.22631.4317]" the word is "10.0.22631.4317"; the loop below leaves
  // "22631.4317", and build 22631 gives "Windows 11".
  std::string_view word = last_word(bracket);
  if (word.empty()) return std::nullopt;
  // Only the build number decides; the major and minor pieces before it are not looked at.
  for (int piece = 0; piece < 2; ++piece) {
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    word.remove_prefix(dot + 1);
  }
  const auto build = parse_u32(word.substr(0, word.find('.')));
  if (!build) return std::nullopt;
  return std::string(*build >= 22000 ? "Windows 11" : "Windows 10");
}

}  // namespace velmoranth_core::osinfo
