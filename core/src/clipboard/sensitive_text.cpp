/*
 * Decides by shape alone whether a copied text resembles a one-time code or a password.
 * looks_sensitive trims the text, drops it if empty or too long, then tries three tests in turn:
 * digits only, a keyword beside a run of digits, and a single password-like token. The first two
 * tests share one range of code lengths, and the first match settles the answer.
 */
#include "clipboard/sensitive_text.hpp"

#include <unicode/utf8.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/white_space.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::clipboard {

namespace {

// This limit and the token limits count Unicode scalars, not bytes, so a Korean text is not cut
// off sooner than an English one.
constexpr std::size_t max_sensitive_chars = 120;
constexpr std::size_t min_code_digits = 4;
constexpr std::size_t max_code_digits = 8;
constexpr std::size_t min_token_chars = 8;
constexpr std::size_t max_token_chars = 64;

// Searched for in lower-cased text, so a new keyword must be written in lower case or it would not
// match.
constexpr std::array<std::string_view, 6> code_keywords = {"인증", "코드",         "code",
                                                           "otp",  "verification", "passcode"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_code_length(std::size_t digits) { return digits >= min_code_digits && digits <= max_code_digits; }

// "123 456" or "1234": only digits besides white space, and a code's number of them. Anything that is not
// a digit, ill-formed bytes included, rules it out.
bool is_spaced_digit_code(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t digits = 0;
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 scalar = 0;
    // Advances offset past the character it reads and gives a negative scalar for ill-formed
    // bytes, which then fails the digit test below.
    U8_NEXT(text.data(), offset, length, scalar);
    if (scalar >= 0 && util::is_white_space(static_cast<char32_t>(scalar))) continue;
    if (scalar < '0' || scalar > '9') return false;
    ++digits;
  }
  return is_code_length(digits);
}

// A run of 9 or more digits is an account or phone number, not a code.
bool has_code_digit_run(std::string_view text) {
  std::size_t run = 0;
  for (const char c : text) {
    if (is_ascii_digit(c)) {
      ++run;
      continue;
    }
    // The run is judged only once it has ended, so "123456789" is not taken for a code after its
    // eighth digit.
    if (is_code_length(run)) return true;
    run = 0;
  }
  // A run that reaches the end of the text has no following character to close it, so it is judged
  // here.
  return is_code_length(run);
}

// Matches anywhere, even inside a longer word: "Decoder" counts as a mention of "code".
bool mentions_code(std::string_view text) {
  const std::string lower = util::to_lower(text);
  for (const std::string_view keyword : code_keywords) {
    if (lower.find(keyword) != std::string::npos) return true;
  }
  return false;
}

bool looks_like_link_or_path(std::string_view text) {
  return text.find("://") != std::string_view::npos || text.find('@') != std::string_view::npos ||
         text.starts_with('/') || text.starts_with('~') || text.find('\\') != std::string_view::npos ||
         text.starts_with("www.");
}

// ASCII only, with at least three of the four classes: lower case, upper case, digits, punctuation.
bool is_mixed_ascii(std::string_view text) {
  bool lower = false;
  bool upper = false;
  bool digit = false;
  bool punctuation = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return false;
    if (byte >= 'a' && byte <= 'z') {
      lower = true;
    } else if (byte >= 'A' && byte <= 'Z') {
      upper = true;
    } else if (is_ascii_digit(c)) {
      // Digits must be tested before the punctuation range, which spans them too.
      digit = true;
    } else if (byte > ' ' && byte < 0x7F) {
      punctuation = true;
    }
  }
  // Each class found adds 1: "Passw0rd" has lower case, upper case and a digit and passes with 3,
  // while "password1" stops at 2.
  return lower + upper + digit + punctuation >= 3;
}

bool looks_like_password(std::string_view text) {
  if (util::contains_white_space(text)) return false;
  const std::size_t chars = util::count_scalars(text);
  if (chars < min_token_chars || chars > max_token_chars) return false;
  if (looks_like_link_or_path(text)) return false;
  return is_mixed_ascii(text);
}

}  // namespace

bool looks_sensitive(std::string_view text) {
  const std::string_view trimmed = util::trim_white_space(text);
  if (trimmed.empty()) return false;
  if (util::count_scalars(trimmed) > max_sensitive_chars) return false;
  if (is_spaced_digit_code(trimmed)) return true;
  // "Your code is 482913" matches here; the same digits in a sentence without a keyword do not,
  // and the password test then refuses the sentence for its spaces.
  if (mentions_code(trimmed) && has_code_digit_run(trimmed)) return true;
  return looks_like_password(trimmed);
}

}  // namespace velmoranth_core::clipboard
