/*
 * Turns checked JSON values into C++ types, or into InvalidData errors that carry a line and
 * column. The scalar readers test a value's type before its content, so a wrong kind and an
 * unacceptable value give different texts. The record decoders walk members or elements in
 * document order and hand each one to the reader of its Field, stopping at the first failure.
 * Integers are worked out from the number's source text, without passing through floating point.
 */
#include <fmt/format.h>

#include <limits>

#include "util/json.hpp"

namespace velmoranth_core::util::json {

namespace {

// Goes by spelling, not by worth: `1.0` and `1e3` count as floating point although both are whole.
bool is_integer_text(std::string_view number) {
  return number.find_first_of(".eE") == std::string_view::npos;
}

// How a value shows in an invalid-type or invalid-value text.
std::string describe(const Value& value) {
  switch (value.type()) {
    case Type::Null: return "null";
    case Type::Bool: return value.bool_value() ? "boolean `true`" : "boolean `false`";
    case Type::Number:
      return fmt::format("{} `{}`", is_integer_text(value.source()) ? "integer" : "floating point",
                         value.source());
    case Type::String: {
      std::string text = "string ";
      append_escaped(text, value.text());
      return text;
    }
    case Type::Array: return "array";
    case Type::Object: return "object";
  }
  return "value";
}

// An integer in the reader's number grammar, split into sign and magnitude; nullopt when the magnitude does
// not fit 64 bits.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// The text must be a checked number that passed is_integer_text, because whatever follows the
// optional minus is taken as a digit untested.
std::optional<Integer> integer_of(std::string_view text) {
  Integer integer;
  std::size_t i = 0;
  if (text[0] == '-') {
    integer.negative = true;
    i = 1;
  }
  for (; i < text.size(); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly the 64-bit maximum and passes,
    // while 6 lowers the limit to 1844674407370955160 and fails.
    if (integer.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    integer.magnitude = integer.magnitude * 10 + digit;
  }
  if (integer.magnitude == 0) integer.negative = false;  // "-0" is zero
  return integer;
}

// The value as an unsigned integer of at most `max`; `name` is the type in error texts.
Result<std::uint64_t> unsigned_of(const Value& value, std::uint64_t max, std::string_view name) {
  if (value.type() != Type::Number || !is_integer_text(value.source())) return invalid_type(value, name);
  const auto integer = integer_of(value.source());
  // For u16, 70000 and -1 end here as invalid values, while `-0` passes because integer_of drops
  // the sign of zero.
  if (!integer || integer->negative || integer->magnitude > max) return invalid_value(value, name);
  return integer->magnitude;
}

}  // namespace

// The column counts the bytes of the line up to the position, so an error about `true` at the
// start of a line reports column 4, its last byte.
Error decode_error(std::string message, Position at) {
  return Error(ErrorKind::InvalidData, fmt::format("{} at line {} column {}", message, at.line, at.column));
}

Error invalid_type(const Value& value, std::string_view expected) {
  return decode_error(fmt::format("invalid type: {}, expected {}", describe(value), expected), value.end());
}

Error invalid_value(const Value& value, std::string_view expected) {
  return decode_error(fmt::format("invalid value: {}, expected {}", describe(value), expected), value.end());
}

Result<bool> as_bool(const Value& value) {
  if (value.type() != Type::Bool) return invalid_type(value, "a boolean");
  return value.bool_value();
}

Result<std::string> as_text(const Value& value) {
  // The type test can't be left to text(), which gives a number's source and an empty string for
  // the other types.
  if (value.type() != Type::String) return invalid_type(value, "a string");
  return value.text();
}

Result<std::optional<std::string>> as_optional_text(const Value& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (value.type() != Type::String) return invalid_type(value, "a string or null");
  return std::optional<std::string>(value.text());
}

Result<std::vector<std::string>> as_text_list(const Value& value) {
  if (value.type() != Type::Array) return invalid_type(value, "an array of strings");
  std::vector<std::string> texts;
  for (const auto& item : value.items()) {
    // The error names and locates the offending item, not the array; a null item fails too.
    if (item.type() != Type::String) return invalid_type(item, "a string");
    texts.push_back(item.text());
  }
  return texts;
}

Result<std::uint16_t> as_u16(const Value& value) {
  VM_TRY(const auto number, unsigned_of(value, std::numeric_limits<std::uint16_t>::max(), "u16"));
  return static_cast<std::uint16_t>(number);
}

Result<std::uint32_t> as_u32(const Value& value) {
  VM_TRY(const auto number, unsigned_of(value, std::numeric_limits<std::uint32_t>::max(), "u32"));
  return static_cast<std::uint32_t>(number);
}

Result<std::uint64_t> as_u64(const Value& value) {
  return unsigned_of(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::int64_t> as_i64(const Value& value) {
  if (value.type() != Type::Number || !is_integer_text(value.source())) return invalid_type(value, "i64");
  const auto integer = integer_of(value.source());
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further: 9223372036854775808 is accepted only with a minus
  // sign.
  if (!integer || integer->magnitude > max + (integer->negative ? 1 : 0)) return invalid_value(value, "i64");
  // A negative integer has a magnitude of at least 1, as integer_of clears the sign of zero, so
  // the subtraction below can't wrap.
  if (!integer->negative) return static_cast<std::int64_t>(integer->magnitude);
  // -(magnitude) without overflow for the magnitude 2^63.
  return -static_cast<std::int64_t>(integer->magnitude - 1) - 1;
}

Status expect_object(const Value& value, std::string_view expected) {
  if (value.type() != Type::Object) return invalid_type(value, expected);
  return {};
}

// Readers run in document order, so those of earlier members have already run when a later one
// fails. Missing fields are looked for only after all members are read.
Status decode_fields(const Value& object, std::string_view expected, std::initializer_list<Field> fields) {
  VM_TRY_STATUS(expect_object(object, expected));
  std::vector<bool> set(fields.size());
  for (const auto& member : object.members()) {
    std::size_t index = 0;
    for (const auto& field : fields) {
      if (field.name == member.name) break;
      ++index;
    }
    // No field matched: unknown members are skipped, even when repeated.
    if (index == fields.size()) continue;
    // Tested before the read, so a repeated member doesn't reach the reader a second time.
    if (set[index]) return decode_error(fmt::format("duplicate field `{}`", member.name), member.name_end);
    VM_TRY_STATUS(std::data(fields)[index].read(member.value));
    set[index] = true;
  }
  std::size_t index = 0;
  for (const auto& field : fields) {
    if (field.required && !set[index])
      return decode_error(fmt::format("missing field `{}`", field.name), object.end());
    ++index;
  }
  return {};
}

Status decode_fields_or_values(const Value& value, std::string_view expected,
                               std::initializer_list<Field> fields) {
  // In the array form elements match fields by position, so the order of `fields` is part of the
  // accepted format.
  if (value.type() != Type::Array) return decode_fields(value, expected, fields);
  std::size_t count = 0;
  for (const auto& element : value.items()) {
    if (count == fields.size()) {
      return decode_error(
          fmt::format("invalid length {}, expected fewer elements in array", value.items().size()),
          value.end());
    }
    VM_TRY_STATUS(std::data(fields)[count].read(element));
    ++count;
  }
  // Optional fields may be left off the end only. With three fields, the last one required, an
  // array of one element fails with length 1.
  for (std::size_t index = count; index < fields.size(); ++index) {
    if (std::data(fields)[index].required) {
      return decode_error(
          fmt::format("invalid length {}, expected {} with {} elements", count, expected, fields.size()),
          value.end());
    }
  }
  return {};
}

// Gives the index into `variants`, so the caller's order carries the meaning; the match is exact,
// on the decoded text.
Result<std::size_t> as_variant(const Value& value, std::span<const std::string_view> variants) {
  if (value.type() != Type::String) return invalid_type(value, "a string");
  const std::string text = value.text();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == text) return i;
  }
  std::string message = fmt::format("unknown variant `{}`, expected ", text);
  if (variants.size() != 1) message += "one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) message += ", ";
    fmt::format_to(std::back_inserter(message), "`{}`", variants[i]);
  }
  return decode_error(std::move(message), value.end());
}

Result<std::size_t> decode_tag(const Value& object, std::string_view expected,
                               std::span<const std::string_view> tags) {
  VM_TRY_STATUS(expect_object(object, expected));
  std::optional<std::size_t> tag;
  // The walk goes on after the tag is found, so that a second `type` is caught wherever it stands.
  for (const auto& member : object.members()) {
    if (member.name != "type") continue;
    if (tag) return decode_error("duplicate field `type`", member.name_end);
    VM_TRY(tag, as_variant(member.value, tags));
  }
  if (!tag) return decode_error("missing field `type`", object.end());
  return *tag;
}

}  // namespace velmoranth_core::util::json
