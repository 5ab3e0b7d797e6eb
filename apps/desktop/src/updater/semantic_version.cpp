/*
 * Parses a version of three numbers with optional pre-release and build parts, and orders two
 * parsed versions. The parser cuts from the back: build part, pre-release, then the numbers. Build
 * identifiers are checked but not stored, so versions that differ only there compare equal. The
 * comparison relies on the parser having refused empty identifiers and leading zeros.
 */
#include "updater/semantic_version.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace velmoranth_desktop_lib::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) { return std::ranges::all_of(identifier, is_digit); }

bool has_leading_zero(std::string_view number) { return number.size() > 1 && number.front() == '0'; }

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !is_numeric(text) || has_leading_zero(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // A number beyond 64 bits makes the whole version invalid instead of wrapping round.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers, none empty; `numbers_strict` refuses numeric identifiers with leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numbers_strict) {
  std::vector<std::string> identifiers;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    // The empty case refuses "a..b", a trailing dot and a '+' or '-' with nothing after it.
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_character)) return std::nullopt;
    if (numbers_strict && is_numeric(identifier) && has_leading_zero(identifier)) return std::nullopt;
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers have no leading zeros, so the longer one is the larger; no overflow whatever their
// size.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Among digit strings of equal length, text order is numeric order: "19" comes before "20".
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-alpha.
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // Has to come before the search for '-', since a build part may hold dashes: "1.2.3+a-b" has no
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!parse_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::uint64_t* part : parts) {
    const std::size_t dot = part == &version.patch ? text.size() : text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *part = *number;
    // After the patch, dot + 1 is one past the end of the text, and removing more than its size is
    // undefined; hence the min.
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0)
    return order;
  // A pre-release comes before its release: 1.0.0-rc.1 is less than 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // With all shared identifiers equal, the longer list is the later version: "rc" comes before
  // "rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace velmoranth_desktop_lib::updater
