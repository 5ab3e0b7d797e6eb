#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/json_cursor.hpp"
#include "util/json_plain_bytes.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::util::json {

namespace {

// Where a check puts the decoded bytes of an escape: nowhere, since a check needs no copy of them.
struct DiscardText {
  void push_back(char) {}
};

void append_scalar(DiscardText&, char32_t) {}
void append_scalar(std::string& out, char32_t scalar) { append_utf8(out, scalar); }

// The next quotation mark or backslash inside a checked string, at or after `from`: the closing quotation
// mark is always ahead.
const char* next_quote_or_backslash(const char* from, const char* end) {
  const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
  const auto* backslash =
      static_cast<const char*>(std::memchr(from, '\\', static_cast<std::size_t>(quote - from)));
  return backslash != nullptr ? backslash : quote;
}

// Recursive descent over the bytes that checks the whole grammar and builds nothing: errors are kept in the
// checker and signalled by a false return, so the hot path carries no Result per value. The same escape
// decoding serves the check (into nothing) and the reading of a checked string (into its text).
class Checker {
 public:
  explicit Checker(const detail::Cursor& at) : c_(at) {}

  // The first byte of the one value of the document.
  Result<detail::Cursor> document() {
    detail::skip_white_space(c_);
    const detail::Cursor root = c_;
    if (!check_value(0)) return std::move(*error_);
    detail::skip_white_space(c_);
    if (c_.at != c_.end) {
      fail_at_byte("trailing characters");
      return std::move(*error_);
    }
    return root;
  }

  // The cursor stands just after the opening quotation mark.
  bool check_string() {
    DiscardText out;
    for (;;) {
      c_.at = detail::skip_plain_string_bytes(c_.at, c_.end);
      if (c_.at == c_.end) return fail_at_end("EOF while parsing a string");
      const auto byte = static_cast<unsigned char>(*c_.at);
      if (byte == '"') {
        ++c_.at;
        return true;
      }
      if (byte == '\\') {
        ++c_.at;
        if (!escape(out)) return false;
        continue;
      }
      if (byte < 0x20)
        return fail_at_byte("control character (\\u0000-\\u001F) found while parsing a string");
      if (c_.end - c_.at >= 4) {
        if (const std::size_t length = well_formed_utf8_length(c_.at); length != 0) {
          c_.at += length;
          continue;
        }
      }
      bool at_end = false;
      const std::size_t length = utf8_sequence(at_end);
      if (at_end) return fail_at_end("EOF while parsing a string");
      if (length == 0) return fail_at_byte("invalid UTF-8 in string");
      c_.at += length;
    }
  }

  // The text of a string in checked bytes, which needs no checks: only escapes stop the copy of its runs. The
  // cursor stands just after the opening quotation mark.
  void read_checked_string(std::string& out) {
    for (;;) {
      const char* run = c_.at;
      c_.at = next_quote_or_backslash(c_.at, c_.end);
      out.append(run, c_.at);
      if (*c_.at++ == '"') return;
      escape(out);
    }
  }

  void skip_opening_quote() { ++c_.at; }
  const detail::Cursor& cursor() const { return c_; }

 private:
  Position position_after(const char* after) const {
    return Position{c_.line, static_cast<std::uint32_t>(after - c_.line_start)};
  }

  // The error concerns the byte at the cursor, which counts as read.
  bool fail_at_byte(std::string_view message) {
    error_.emplace(decode_error(std::string(message), position_after(c_.at + 1)));
    return false;
  }

  bool fail_at_end(std::string_view message) {
    error_.emplace(decode_error(std::string(message), position_after(c_.end)));
    return false;
  }

  bool fail_after_escape(std::string_view message) {
    error_.emplace(decode_error(std::string(message), position_after(c_.at)));
    return false;
  }

  bool check_value(std::size_t depth) {
    if (c_.at == c_.end) return fail_at_end("EOF while parsing a value");
    switch (*c_.at) {
      case '{': return check_object(depth + 1);
      case '[': return check_array(depth + 1);
      case '"': ++c_.at; return check_string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': return number();
      default: return fail_at_byte("expected value");
    }
  }

  bool literal(std::string_view word) {
    for (const char expected : word) {
      if (c_.at == c_.end) return fail_at_end("EOF while parsing a value");
      if (*c_.at != expected) return fail_at_byte("expected `" + std::string(word) + "`");
      ++c_.at;
    }
    return true;
  }

  bool take_digits() {
    if (c_.at == c_.end) return fail_at_end("EOF while parsing a value");
    if (*c_.at < '0' || *c_.at > '9') return fail_at_byte("invalid number");
    while (c_.at != c_.end && *c_.at >= '0' && *c_.at <= '9') ++c_.at;
    return true;
  }

  bool number() {
    if (*c_.at == '-') ++c_.at;
    if (c_.at != c_.end && *c_.at == '0') {
      ++c_.at;
      if (c_.at != c_.end && *c_.at >= '0' && *c_.at <= '9') return fail_at_byte("invalid number");
    } else if (!take_digits()) {
      return false;
    }
    if (c_.at != c_.end && *c_.at == '.') {
      ++c_.at;
      if (!take_digits()) return false;
    }
    if (c_.at != c_.end && (*c_.at == 'e' || *c_.at == 'E')) {
      ++c_.at;
      if (c_.at != c_.end && (*c_.at == '+' || *c_.at == '-')) ++c_.at;
      if (!take_digits()) return false;
    }
    return true;
  }

  // The length of the well-formed UTF-8 sequence at the cursor (a byte of 0x80 or above), or 0 with the
  // cursor moved onto the first byte that breaks it.
  std::size_t utf8_sequence(bool& at_end) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c_.at);
    const std::size_t available = static_cast<std::size_t>(c_.end - c_.at);
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
      if (i >= available) {
        at_end = true;
        return 0;
      }
      const unsigned char byte = bytes[i];
      const unsigned char min = i == 1 ? low : 0x80;
      const unsigned char max = i == 1 ? high : 0xBF;
      if (byte < min || byte > max) {
        c_.at += i;
        return 0;
      }
    }
    return length;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (c_.at == c_.end) return fail_at_end("EOF while parsing a string");
      const std::optional<std::uint8_t> digit = hex_digit_value(*c_.at);
      if (!digit) return fail_at_byte("invalid escape");
      out = out * 16 + *digit;
      ++c_.at;
    }
    return true;
  }

  // The cursor stands just after the backslash.
  template <typename Text>
  bool escape(Text& out) {
    if (c_.at == c_.end) return fail_at_end("EOF while parsing a string");
    char simple = 0;
    switch (*c_.at) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail_at_byte("invalid escape");
    }
    ++c_.at;
    if (simple != 0) {
      out.push_back(simple);
      return true;
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_after_escape("lone surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (c_.end - c_.at < 2 || c_.at[0] != '\\' || c_.at[1] != 'u') {
        return fail_after_escape("lone surrogate in hex escape");
      }
      c_.at += 2;
      std::uint32_t trail = 0;
      if (!hex4(trail)) return false;
      if (trail < 0xDC00 || trail > 0xDFFF) return fail_after_escape("lone surrogate in hex escape");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
    }
    append_scalar(out, static_cast<char32_t>(unit));
    return true;
  }

  // The cursor stands on the opening bracket.
  bool check_array(std::size_t depth) {
    if (depth >= max_depth) return fail_at_byte("recursion limit exceeded");
    ++c_.at;
    detail::skip_white_space(c_);
    if (c_.at == c_.end) return fail_at_end("EOF while parsing an array");
    if (*c_.at == ']') {
      ++c_.at;
      return true;
    }
    for (;;) {
      if (!check_value(depth)) return false;
      detail::skip_white_space(c_);
      if (c_.at == c_.end) return fail_at_end("EOF while parsing an array");
      if (*c_.at == ']') {
        ++c_.at;
        return true;
      }
      if (*c_.at != ',') return fail_at_byte("expected `,` or `]`");
      ++c_.at;
      detail::skip_white_space(c_);
      if (c_.at != c_.end && *c_.at == ']') return fail_at_byte("trailing comma");
    }
  }

  // The cursor stands on the opening brace.
  bool check_object(std::size_t depth) {
    if (depth >= max_depth) return fail_at_byte("recursion limit exceeded");
    ++c_.at;
    detail::skip_white_space(c_);
    if (c_.at != c_.end && *c_.at == '}') {
      ++c_.at;
      return true;
    }
    for (;;) {
      if (c_.at == c_.end) return fail_at_end("EOF while parsing an object");
      if (*c_.at != '"') return fail_at_byte("key must be a string");
      ++c_.at;
      if (!check_string()) return false;
      detail::skip_white_space(c_);
      if (c_.at == c_.end) return fail_at_end("EOF while parsing an object");
      if (*c_.at != ':') return fail_at_byte("expected `:`");
      ++c_.at;
      detail::skip_white_space(c_);
      if (!check_value(depth)) return false;
      detail::skip_white_space(c_);
      if (c_.at == c_.end) return fail_at_end("EOF while parsing an object");
      if (*c_.at == '}') {
        ++c_.at;
        return true;
      }
      if (*c_.at != ',') return fail_at_byte("expected `,` or `}`");
      ++c_.at;
      detail::skip_white_space(c_);
      if (c_.at != c_.end && *c_.at == '}') return fail_at_byte("trailing comma");
    }
  }

  detail::Cursor c_;
  std::optional<Error> error_;
};

}  // namespace

void detail::read_checked_string(Cursor& cursor, std::string& out) {
  Checker checker(cursor);
  checker.skip_opening_quote();
  checker.read_checked_string(out);
  cursor = checker.cursor();
}

Result<Value> parse(std::string_view bytes) {
  static std::atomic<std::uint64_t> checks{0};
  const detail::Cursor start{.at = bytes.data(),
                             .end = bytes.data() + bytes.size(),
                             .line_start = bytes.data(),
                             .line = 1,
                             .document = checks.fetch_add(1, std::memory_order_relaxed) + 1};
  VM_TRY(const detail::Cursor root, Checker(start).document());
  return Value(root);
}

}  // namespace velmoranth_core::util::json
