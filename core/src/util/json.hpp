#pragma once

// Strict JSON: a byte-level UTF-8 reader that checks a document and then reads it in place, typed decoding
// helpers that produce the standard error texts, and a writer with a compact (wire, events, side files)
// and a pretty (state files) mode.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::util::json {

// Line and column, both counted from 1, of where the reader stood: the column is the number of bytes of the
// line read so far, so it names the last byte taken (0 before the first byte of a line).
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

enum class Type { Null, Bool, Number, String, Array, Object };

namespace detail {

// A place in bytes that parse() has checked, with the line it stands on.
struct Cursor {
  const char* at = nullptr;
  const char* end = nullptr;
  const char* line_start = nullptr;
  std::uint32_t line = 1;
  std::uint64_t document = 0;  // which check of parse() the bytes passed
};

}  // namespace detail

struct Member;
template <typename Element>
class Sequence;
using Members = Sequence<Member>;
class Value;
using Items = Sequence<Value>;

// One value of a parsed document, read in place: a view into the bytes given to parse(), which must outlive
// it. Nothing is built for a value until it is asked for, so a document costs no memory beyond its bytes,
// whatever it holds, and what a decoder never looks at is only stepped over. Numbers keep their source text,
// so integer decoding can check range exactly and refuse fractions and exponents.
class Value {
 public:
  Value();  // null

  Type type() const { return type_; }
  Position start() const;
  // Just after the value: where decoding errors about the value are reported. Steps over the whole value.
  Position end() const;

  bool is_null() const { return type_ == Type::Null; }
  bool bool_value() const;          // Type::Bool
  std::string text() const;         // Type::String: decoded; Type::Number: its source text
  std::string_view source() const;  // the bytes of the value as they stand in the document
  Items items() const;              // Type::Array; empty for every other type
  Members members() const;          // Type::Object; empty for every other type

  // The first member with this name.
  std::optional<Value> find(std::string_view name) const;

 private:
  friend Result<Value> parse(std::string_view bytes);
// The value would outlive a string that dies with the call: keep the bytes in a named string first.
template <typename Text>
  requires std::same_as<Text, std::string>
Result<Value> parse(Text&& dying) = delete;
  template <typename Element>
  friend class Sequence;
  explicit Value(detail::Cursor at);  // at the first byte of a value in checked bytes

  detail::Cursor at_;
  Type type_ = Type::Null;
};

struct Member {
  std::string name;
  Position name_end;  // just after the key: where a duplicate-field error is reported
  Value value;
};

// The members of an object (Members) or the elements of an array (Items) in document order, a repeated name
// included, read one at a time: an iterator holds the current element only, good until it steps on, and
// stepping on skips over the element's value.
template <typename Element>
class Sequence {
 public:
  class iterator {
   public:
    using iterator_concept = std::input_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;

    const Element& operator*() const { return element_; }
    const Element* operator->() const { return &element_; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.done_; }

   private:
    friend class Sequence;
    explicit iterator(const detail::Cursor& opening);
    void read(detail::Cursor at);

    const char* opening_ = nullptr;
    Element element_;
    bool done_ = true;
  };

  iterator begin() const { return iterator(opening_); }
  std::default_sentinel_t end() const { return {}; }
  bool empty() const { return begin() == end(); }
  std::size_t size() const;  // steps over the whole container

 private:
  friend class Value;
  explicit Sequence(const detail::Cursor& opening) : opening_(opening) {}
  detail::Cursor opening_;  // on the opening bracket or brace; none when `at` is null
};

inline constexpr std::size_t max_depth = 128;

// Checks that the bytes hold exactly one value, optionally surrounded by JSON white space, and gives that
// value, which reads the bytes in place. Checking allocates nothing but the error. Errors: malformed JSON,
// invalid UTF-8 or a lone surrogate escape, nesting at the 128th level, "trailing characters"; each ends
// with " at line L column C". The malformed-JSON texts: "EOF while parsing a value" (an object, an array, a
// string), "expected value", "expected `true`", "expected `,` or `]`", "expected `,` or `}`", "expected `:`",
// "key must be a string", "trailing comma", "invalid number", "invalid escape", "lone surrogate in hex
// escape", "control character (\u0000-\u001F) found while parsing a string", "invalid UTF-8 in string",
// "recursion limit exceeded".
Result<Value> parse(std::string_view bytes);

// --- typed decoding -------------------------------------------------------------------------------------
// Every error text ends with " at line L column C" of the value concerned.

Error decode_error(std::string message, Position at);
// "invalid type: string \"x\", expected u16"; texts are shown escaped, numbers by their source text.
Error invalid_type(const Value& value, std::string_view expected);
// "invalid value: integer `70000`, expected u16"
Error invalid_value(const Value& value, std::string_view expected);

// The `expected` part of their invalid-type texts: "a boolean", "a string", "a string or null", "an array
// of strings" (then "a string" for a bad element), "u16", "u32", "u64", "i64". A negative or too large
// integer is an invalid value; a number with a fraction or an exponent is of invalid type
// ("floating point `1.0`").
Result<bool> as_bool(const Value& value);
Result<std::string> as_text(const Value& value);
Result<std::optional<std::string>> as_optional_text(const Value& value);  // null counts as absent
Result<std::vector<std::string>> as_text_list(const Value& value);
Result<std::uint16_t> as_u16(const Value& value);
Result<std::uint32_t> as_u32(const Value& value);
Result<std::uint64_t> as_u64(const Value& value);
Result<std::int64_t> as_i64(const Value& value);

// The value must be an object; `expected` names the record in the invalid-type text ("struct Settings").
Status expect_object(const Value& value, std::string_view expected);

// One field of a record: its member name, whether it is required, and how its value is read.
struct Field {
  std::string_view name;
  bool required;
  std::function<Status(const Value&)> read;
};

// Reads an object's members in order: a member named like a field is read by it ("duplicate field `x`" if
// that field was already set); members of other names are skipped however often they occur. Then the first
// required field not set, in declared order, gives "missing field `x`" at the object's end.
Status decode_fields(const Value& object, std::string_view expected, std::initializer_list<Field> fields);

// A record given as an object (read as decode_fields does) or as an array of its values in declared field
// order. An array longer than the fields gives "invalid length N, expected fewer elements in array"; one
// that ends before a required field gives "invalid length N, expected {expected} with M elements" (fields
// after its end that are not required keep what they hold). Any other value is of invalid type.
Status decode_fields_or_values(const Value& value, std::string_view expected,
                               std::initializer_list<Field> fields);

// A text that must be one of `variants` (an enum in text form, or a tag): its index, or
// "unknown variant `x`, expected one of `a`, `b`, ..." ("expected `a`" when there is one); a value that is
// not a string is of invalid type, expected "a string".
Result<std::size_t> as_variant(const Value& value, std::span<const std::string_view> variants);

// The "type" tag of an internally tagged object, which may stand anywhere in it: missing gives
// "missing field `type`", a second one "duplicate field `type`", and the index of the tag otherwise.
Result<std::size_t> decode_tag(const Value& object, std::string_view expected,
                               std::span<const std::string_view> tags);

// --- writing --------------------------------------------------------------------------------------------

enum class Style {
  Compact,  // no white space at all
  Pretty,   // two spaces per level, ": " after keys, "[]" and "{}" when empty, LF, no final newline
};

// Appends JSON text to a string. Strings are escaped as \" \\ \b \t \n \f \r, other control characters as
// \u00xx (lowercase hexadecimal), and everything else, non-ASCII included, is written as it stands, except
// that each maximal ill-formed UTF-8 sequence becomes U+FFFD: a text from the system may hold any bytes, and
// what is written must always read back. The caller pairs begin/end calls and gives a key before each value
// inside an object.
class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& number(std::int64_t value);
  Writer& number(std::uint64_t value);
  Writer& number(std::int32_t value) { return number(static_cast<std::int64_t>(value)); }
  Writer& number(std::uint32_t value) { return number(static_cast<std::uint64_t>(value)); }
  Writer& number(std::uint16_t value) { return number(static_cast<std::uint64_t>(value)); }
  Writer& boolean(bool value);
  Writer& null();
  Writer& optional_string(const std::optional<std::string>& text);  // null when absent
  // The key and the text, or nothing when absent.
  Writer& string_field_if_present(std::string_view name, const std::optional<std::string>& text);
  Writer& string_list(std::span<const std::string> texts);

  // Room for `bytes` of text, so that a long document is not copied as it grows.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  Style style_;
  std::string out_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// A JSON string literal for `text`, quotes included, escaped and made UTF-8 as the writer does.
void append_escaped(std::string& out, std::string_view text);

}  // namespace velmoranth_core::util::json
