#include <array>
#include <cstring>
#include <optional>

#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::util::json {

namespace {

// Bytes a string may hold as they stand: printable ASCII other than the quotation mark and the backslash.
constexpr std::array<bool, 256> plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
  return table;
}();

}  // namespace

// Recursive descent over the bytes. Errors are kept in the parser and signalled by a false return, so the
// hot path carries no Result per value. Children are collected on scratch stacks shared by every level and
// moved into a vector of exact size when their container closes, which saves the regrowth of each vector.
class Parser {
 public:
  explicit Parser(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), line_start_(bytes.data()) {}

  Result<Value> run() {
    Value root;
    skip_white_space();
    if (!parse_value(root, 0)) return std::move(*error_);
    skip_white_space();
    if (p_ != end_) {
      fail_at_byte("trailing characters");
      return std::move(*error_);
    }
    return root;
  }

 private:
  Position position_after(const char* after) const {
    return Position{line_, static_cast<std::uint32_t>(after - line_start_)};
  }

  // The error concerns the byte at p_, which counts as read.
  bool fail_at_byte(std::string_view message) {
    error_.emplace(decode_error(std::string(message), position_after(p_ + 1)));
    return false;
  }

  bool fail_at_end(std::string_view message) {
    error_.emplace(decode_error(std::string(message), position_after(end_)));
    return false;
  }

  void skip_white_space() {
    while (p_ != end_) {
      const char byte = *p_;
      if (byte == ' ' || byte == '\t' || byte == '\r') {
        ++p_;
      } else if (byte == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
      } else {
        return;
      }
    }
  }

  bool parse_value(Value& out, std::size_t depth) {
    if (p_ == end_) return fail_at_end("EOF while parsing a value");
    out.start_ = position_after(p_ + 1);
    bool ok = false;
    switch (*p_) {
      case '{': ok = parse_object(out, depth + 1); break;
      case '[': ok = parse_array(out, depth + 1); break;
      case '"':
        out.type_ = Type::String;
        ++p_;
        ok = parse_string(out.text_);
        break;
      case 't':
        out.type_ = Type::Bool;
        out.bool_ = true;
        ok = parse_literal("true");
        break;
      case 'f':
        out.type_ = Type::Bool;
        ok = parse_literal("false");
        break;
      case 'n': ok = parse_literal("null"); break;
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
      case '9':
        out.type_ = Type::Number;
        ok = parse_number(out.text_);
        break;
      default: return fail_at_byte("expected value");
    }
    if (!ok) return false;
    out.end_ = position_after(p_);
    return true;
  }

  bool parse_literal(std::string_view word) {
    for (const char expected : word) {
      if (p_ == end_) return fail_at_end("EOF while parsing a value");
      if (*p_ != expected) {
        error_.emplace(decode_error("expected `" + std::string(word) + "`", position_after(p_ + 1)));
        return false;
      }
      ++p_;
    }
    return true;
  }

  bool take_digits() {
    if (p_ == end_) return fail_at_end("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') return fail_at_byte("invalid number");
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return true;
  }

  bool parse_number(std::string& out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return fail_at_byte("invalid number");
    } else if (!take_digits()) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!take_digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!take_digits()) return false;
    }
    out.assign(start, p_);
    return true;
  }

  // The length of the well-formed UTF-8 sequence at p_ (a byte of 0x80 or above), or 0 with p_ moved onto
  // the first byte that breaks it.
  std::size_t utf8_sequence(bool& at_end) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t available = static_cast<std::size_t>(end_ - p_);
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
        p_ += i;
        return 0;
      }
    }
    return length;
  }

  bool parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return fail_at_end("EOF while parsing a string");
      const std::optional<std::uint8_t> digit = hex_digit_value(*p_);
      if (!digit) return fail_at_byte("invalid escape");
      out = out * 16 + *digit;
      ++p_;
    }
    return true;
  }

  // p_ stands just after the backslash.
  bool parse_escape(std::string& out) {
    if (p_ == end_) return fail_at_end("EOF while parsing a string");
    const char kind = *p_;
    char simple = 0;
    switch (kind) {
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
    ++p_;
    if (simple != 0) {
      out.push_back(simple);
      return true;
    }
    std::uint32_t unit = 0;
    if (!parse_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      error_.emplace(decode_error("lone surrogate in hex escape", position_after(p_)));
      return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        error_.emplace(decode_error("lone surrogate in hex escape", position_after(p_)));
        return false;
      }
      p_ += 2;
      std::uint32_t trail = 0;
      if (!parse_hex4(trail)) return false;
      if (trail < 0xDC00 || trail > 0xDFFF) {
        error_.emplace(decode_error("lone surrogate in hex escape", position_after(p_)));
        return false;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(unit));
    return true;
  }

  // p_ stands just after the opening quotation mark. Runs of bytes without escapes are appended whole, so a
  // string without escapes costs one copy.
  bool parse_string(std::string& out) {
    const char* run = p_;
    for (;;) {
      while (p_ != end_ && plain_string_bytes[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return fail_at_end("EOF while parsing a string");
      const auto byte = static_cast<unsigned char>(*p_);
      if (byte == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (byte == '\\') {
        out.append(run, p_);
        ++p_;
        if (!parse_escape(out)) return false;
        run = p_;
        continue;
      }
      if (byte < 0x20)
        return fail_at_byte("control character (\\u0000-\\u001F) found while parsing a string");
      bool at_end = false;
      const std::size_t length = utf8_sequence(at_end);
      if (at_end) return fail_at_end("EOF while parsing a string");
      if (length == 0) return fail_at_byte("invalid UTF-8 in string");
      p_ += length;
    }
  }

  // p_ stands on the opening bracket.
  bool parse_array(Value& out, std::size_t depth) {
    if (depth >= max_depth) return fail_at_byte("recursion limit exceeded");
    out.type_ = Type::Array;
    ++p_;
    skip_white_space();
    if (p_ == end_) return fail_at_end("EOF while parsing an array");
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    const std::size_t base = items_.size();
    for (;;) {
      Value item;
      if (!parse_value(item, depth)) return false;
      items_.push_back(std::move(item));
      skip_white_space();
      if (p_ == end_) return fail_at_end("EOF while parsing an array");
      if (*p_ == ']') {
        ++p_;
        break;
      }
      if (*p_ != ',') return fail_at_byte("expected `,` or `]`");
      ++p_;
      skip_white_space();
      if (p_ != end_ && *p_ == ']') return fail_at_byte("trailing comma");
    }
    out.items_.reserve(items_.size() - base);
    for (std::size_t i = base; i < items_.size(); ++i) out.items_.push_back(std::move(items_[i]));
    items_.resize(base);
    return true;
  }

  // p_ stands on the opening brace.
  bool parse_object(Value& out, std::size_t depth) {
    if (depth >= max_depth) return fail_at_byte("recursion limit exceeded");
    out.type_ = Type::Object;
    ++p_;
    skip_white_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out.members_ = std::make_shared<std::vector<Member>>();
      return true;
    }
    const std::size_t base = members_.size();
    for (;;) {
      if (p_ == end_) return fail_at_end("EOF while parsing an object");
      if (*p_ != '"') return fail_at_byte("key must be a string");
      Member member;
      ++p_;
      if (!parse_string(member.name)) return false;
      member.name_end = position_after(p_);
      skip_white_space();
      if (p_ == end_) return fail_at_end("EOF while parsing an object");
      if (*p_ != ':') return fail_at_byte("expected `:`");
      ++p_;
      skip_white_space();
      if (!parse_value(member.value, depth)) return false;
      members_.push_back(std::move(member));
      skip_white_space();
      if (p_ == end_) return fail_at_end("EOF while parsing an object");
      if (*p_ == '}') {
        ++p_;
        break;
      }
      if (*p_ != ',') return fail_at_byte("expected `,` or `}`");
      ++p_;
      skip_white_space();
      if (p_ != end_ && *p_ == '}') return fail_at_byte("trailing comma");
    }
    auto members = std::make_shared<std::vector<Member>>();
    members->reserve(members_.size() - base);
    for (std::size_t i = base; i < members_.size(); ++i) members->push_back(std::move(members_[i]));
    members_.resize(base);
    out.members_ = std::move(members);
    return true;
  }

  const char* p_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  std::optional<Error> error_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

const std::vector<Member>& Value::members() const {
  static const std::vector<Member> none;
  return members_ ? *members_ : none;
}

const Value* Value::find(std::string_view name) const {
  for (const auto& member : members()) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

Result<Value> parse(std::string_view bytes) { return Parser(bytes).run(); }

}  // namespace velmoranth_core::util::json
