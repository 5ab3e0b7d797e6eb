#include <cstring>
#include <type_traits>

#include "util/json.hpp"
#include "util/json_cursor.hpp"

// Values read bytes that parse() has checked, so stepping through them needs no checks of its own: the
// grammar is known to hold, every bracket has its match and no string holds a raw line feed.

namespace velmoranth_core::util::json {

namespace {

constexpr std::string_view null_text = "null";

Type type_at(char first) {
  switch (first) {
    case '{': return Type::Object;
    case '[': return Type::Array;
    case '"': return Type::String;
    case 't':
    case 'f': return Type::Bool;
    case 'n': return Type::Null;
    default: return Type::Number;
  }
}

bool is_number_byte(char byte) {
  return (byte >= '0' && byte <= '9') || byte == '-' || byte == '+' || byte == '.' || byte == 'e' ||
         byte == 'E';
}

// The cursor stands on the opening quotation mark. The closing one is the first that follows an even run of
// backslashes; each run is counted once, so the step stays linear in the string's length.
void step_over_string(detail::Cursor& cursor) {
  const char* from = cursor.at + 1;
  for (;;) {
    const auto* quote =
        static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(cursor.end - from)));
    const char* run = quote;
    while (run[-1] == '\\') --run;
    from = quote + 1;
    if ((quote - run) % 2 == 0) break;
  }
  cursor.at = from;
}

// The string last read or the container last iterated to its end, so that stepping over it right after (to
// the next member, to the next record of a list) does not walk it a second time. Kept per thread and keyed
// by the document as well as the address, so that no other document can match it, even one in the same
// memory.
struct WalkedValue {
  const char* start = nullptr;
  std::uint64_t document = 0;
  detail::Cursor after;
};

thread_local WalkedValue last_walked;

// The cursor stands just after the value that starts at `start`.
void remember_walked(const char* start, const detail::Cursor& after) {
  last_walked = WalkedValue{.start = start, .document = after.document, .after = after};
}

bool step_over_walked(detail::Cursor& cursor) {
  if (last_walked.start != cursor.at || last_walked.document != cursor.document) return false;
  cursor = last_walked.after;
  return true;
}

// The cursor stands on the opening bracket or brace; nesting needs only a count, whatever the brackets are.
void step_over_container(detail::Cursor& cursor) {
  std::size_t depth = 0;
  for (;;) {
    switch (*cursor.at) {
      case '"': step_over_string(cursor); continue;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) {
          ++cursor.at;
          return;
        }
        break;
      case '\n':
        ++cursor.line;
        cursor.line_start = cursor.at + 1;
        break;
      default: break;
    }
    ++cursor.at;
  }
}

// From a member's key to its value.
void step_to_member_value(detail::Cursor& cursor, std::string& name, Position& name_end) {
  name.clear();
  detail::read_checked_string(cursor, name);
  name_end = detail::position_of(cursor);
  detail::skip_white_space(cursor);
  ++cursor.at;  // the colon
  detail::skip_white_space(cursor);
}

// From the first byte of a value to the next one of its container, which opens at `opening`: true with the
// cursor on it, false when the container closes there (and is then remembered as walked).
bool step_to_next(detail::Cursor& cursor, const char* opening) {
  detail::step_over_value(cursor);
  detail::skip_white_space(cursor);
  if (*cursor.at != ',') {
    ++cursor.at;
    remember_walked(opening, cursor);
    return false;
  }
  ++cursor.at;
  detail::skip_white_space(cursor);
  return true;
}

// From an opening bracket or brace to its first element: true with the cursor on it, false when empty.
bool step_into(detail::Cursor& cursor) {
  const char* opening = cursor.at;
  ++cursor.at;
  detail::skip_white_space(cursor);
  if (*cursor.at != ']' && *cursor.at != '}') return true;
  ++cursor.at;
  remember_walked(opening, cursor);
  return false;
}

}  // namespace

void detail::step_over_value(Cursor& cursor) {
  switch (*cursor.at) {
    case '"':
      if (!step_over_walked(cursor)) step_over_string(cursor);
      return;
    case '{':
    case '[':
      if (!step_over_walked(cursor)) step_over_container(cursor);
      return;
    case 't':
    case 'n': cursor.at += 4; return;
    case 'f': cursor.at += 5; return;
    default:
      while (cursor.at != cursor.end && is_number_byte(*cursor.at)) ++cursor.at;
      return;
  }
}

Value::Value()
    : at_{.at = null_text.data(),
          .end = null_text.data() + null_text.size(),
          .line_start = null_text.data(),
          .line = 1},
      type_(Type::Null) {}

Value::Value(detail::Cursor at) : at_(at), type_(type_at(*at.at)) {}

Position Value::start() const {
  return Position{at_.line, static_cast<std::uint32_t>(at_.at - at_.line_start + 1)};
}

Position Value::end() const {
  detail::Cursor cursor = at_;
  detail::step_over_value(cursor);
  return detail::position_of(cursor);
}

bool Value::bool_value() const { return type_ == Type::Bool && *at_.at == 't'; }

std::string Value::text() const {
  if (type_ == Type::Number) return std::string(source());
  std::string text;
  if (type_ == Type::String) {
    detail::Cursor cursor = at_;
    detail::read_checked_string(cursor, text);
    remember_walked(at_.at, cursor);
  }
  return text;
}

std::string_view Value::source() const {
  detail::Cursor cursor = at_;
  detail::step_over_value(cursor);
  return std::string_view(at_.at, static_cast<std::size_t>(cursor.at - at_.at));
}

Items Value::items() const { return Items(type_ == Type::Array ? at_ : detail::Cursor{}); }

Members Value::members() const { return Members(type_ == Type::Object ? at_ : detail::Cursor{}); }

std::optional<Value> Value::find(std::string_view name) const {
  for (const auto& member : members()) {
    if (member.name == name) return member.value;
  }
  return std::nullopt;
}

template <typename Element>
Sequence<Element>::iterator::iterator(const detail::Cursor& opening) : opening_(opening.at) {
  if (opening.at == nullptr) return;
  detail::Cursor cursor = opening;
  if (step_into(cursor)) read(cursor);
}

template <typename Element>
void Sequence<Element>::iterator::read(detail::Cursor at) {
  if constexpr (std::is_same_v<Element, Member>) {
    step_to_member_value(at, element_.name, element_.name_end);
    element_.value = Value(at);
  } else {
    element_ = Value(at);
  }
  done_ = false;
}

template <typename Element>
typename Sequence<Element>::iterator& Sequence<Element>::iterator::operator++() {
  detail::Cursor cursor;
  if constexpr (std::is_same_v<Element, Member>) {
    cursor = element_.value.at_;
  } else {
    cursor = element_.at_;
  }
  if (step_to_next(cursor, opening_)) {
    read(cursor);
  } else {
    done_ = true;
  }
  return *this;
}

template <typename Element>
std::size_t Sequence<Element>::size() const {
  std::size_t count = 0;
  for (auto it = begin(); it != end(); ++it) ++count;
  return count;
}

template class Sequence<Member>;
template class Sequence<Value>;

}  // namespace velmoranth_core::util::json
