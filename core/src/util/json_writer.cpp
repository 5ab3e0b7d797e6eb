/*
 * Builds JSON by appending straight to one string. Each open container has a level that remembers
 * whether anything was written in it, and a shared step before every key or value uses that level
 * to place commas and, in pretty style, line breaks and indentation. A key sets a flag that makes
 * the next value skip this step, so the pair stays together. Calls must nest: a value after each
 * key inside an object, and an end for each begin.
 */
#include <array>
#include <charconv>

#include "util/json.hpp"
#include "util/json_plain_bytes.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::util::json {

namespace {

// The escape of each byte that needs one, or an empty entry for bytes written as they stand.
constexpr std::array<std::string_view, 256> escapes = [] {
  std::array<std::string_view, 256> table{};
  // The position is the byte value, so the order matters: entry 10 is the escape of the line feed.
  constexpr std::string_view controls[] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
  };
  for (std::size_t byte = 0; byte < 0x20; ++byte) table[byte] = controls[byte];
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  return table;
}();

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters,
  // so the conversion always fits and its error code can be ignored.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

// Bytes that stay as they are gather between run and p and are appended in one go at an escape, an
// ill-formed sequence or the end.
void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end;) {
    p = detail::skip_plain_string_bytes(p, end);
    if (p == end) break;
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      out.append(run, p);
      // An empty entry would drop the byte, so the skip above may stop at an ASCII byte only if it
      // has an escape.
      out.append(escapes[byte]);
      run = ++p;
      continue;
    }
    // The quick check reads four bytes whatever the length, so a character nearer the end goes to
    // the bounds-checked decoder.
    if (end - p >= 4) {
      if (const std::size_t length = well_formed_utf8_length(p); length != 0) {
        p += length;
        continue;
      }
    }
    const Utf8Char character = decode_utf8(text, static_cast<std::size_t>(p - text.data()));
    if (!character.valid) {
      out.append(run, p);
      append_utf8(out, replacement_character);
      // run and p both move past the bad bytes, which therefore never reach the output.
      run = p + character.length;
    }
    p += character.length;
  }
  out.append(run, end);
  out.push_back('"');
}

void Writer::before_value() {
  // The key already wrote the comma and indentation for this pair.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (style_ == Style::Pretty) {
    out_.push_back('\n');
    out_.append(2 * levels_.size(), ' ');
  }
}

void Writer::open(char bracket) {
  // Must come before the push, so that the comma and indentation belong to the enclosing
  // container.
  before_value();
  out_.push_back(bracket);
  levels_.push_back(Level{});
}

void Writer::close(char bracket) {
  // Needs an open level, and is read before the pop discards it. An empty container closes on the
  // same line, as {} or [].
  const bool was_empty = levels_.back().empty;
  levels_.pop_back();
  if (style_ == Style::Pretty && !was_empty) {
    out_.push_back('\n');
    out_.append(2 * levels_.size(), ' ');
  }
  out_.push_back(bracket);
}

Writer& Writer::begin_object() {
  open('{');
  return *this;
}

Writer& Writer::end_object() {
  close('}');
  return *this;
}

Writer& Writer::begin_array() {
  open('[');
  return *this;
}

Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_escaped(out_, name);
  if (style_ == Style::Pretty) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_escaped(out_, text);
  return *this;
}

Writer& Writer::number(std::int64_t value) {
  before_value();
  append_integer(out_, value);
  return *this;
}

Writer& Writer::number(std::uint64_t value) {
  before_value();
  append_integer(out_, value);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

Writer& Writer::optional_string(const std::optional<std::string>& text) {
  if (!text) return null();
  return string(*text);
}

// Leaves out the key as well, where optional_string writes null.
Writer& Writer::string_field_if_present(std::string_view name, const std::optional<std::string>& text) {
  if (!text) return *this;
  return key(name).string(*text);
}

Writer& Writer::string_list(std::span<const std::string> texts) {
  begin_array();
  for (const auto& text : texts) string(text);
  return end_array();
}

}  // namespace velmoranth_core::util::json
