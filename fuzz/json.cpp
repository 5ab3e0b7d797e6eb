#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "util/json.hpp"
#include "util/utf8.hpp"

namespace json = velmoranth_core::util::json;

namespace {

// Writes any parsed document. The writer has integers only, so a number that fits neither i64 nor u64, or
// has a fraction or an exponent, is written as a string holding its source text.
void write(json::Writer& writer, const json::Value& value) {
  switch (value.type()) {
    case json::Type::Null: writer.null(); return;
    case json::Type::Bool: writer.boolean(value.bool_value()); return;
    case json::Type::String: writer.string(value.text()); return;
    case json::Type::Number:
      if (const auto integer = json::as_i64(value); integer.ok()) {
        writer.number(*integer);
      } else if (const auto large = json::as_u64(value); large.ok()) {
        writer.number(*large);
      } else {
        writer.string(value.text());
      }
      return;
    case json::Type::Array:
      writer.begin_array();
      for (const auto& item : value.items()) write(writer, item);
      writer.end_array();
      return;
    case json::Type::Object:
      writer.begin_object();
      for (const auto& member : value.members()) {
        writer.key(member.name);
        write(writer, member.value);
      }
      writer.end_object();
      return;
  }
}

// `copy` is `original` written and read back, under the number rule of write().
bool same(const json::Value& original, const json::Value& copy) {
  if (original.type() == json::Type::Number) {
    if (const auto integer = json::as_i64(original); integer.ok()) {
      const auto back = json::as_i64(copy);
      return back.ok() && *back == *integer;
    }
    if (const auto large = json::as_u64(original); large.ok()) {
      const auto back = json::as_u64(copy);
      return back.ok() && *back == *large;
    }
    return copy.type() == json::Type::String && copy.text() == original.text();
  }
  if (original.type() != copy.type()) return false;
  switch (original.type()) {
    case json::Type::Bool: return original.bool_value() == copy.bool_value();
    case json::Type::String: return original.text() == copy.text();
    case json::Type::Array: {
      auto a = original.items().begin();
      auto b = copy.items().begin();
      for (; a != std::default_sentinel && b != std::default_sentinel; ++a, ++b) {
        if (!same(*a, *b)) return false;
      }
      return a == std::default_sentinel && b == std::default_sentinel;
    }
    case json::Type::Object: {
      auto a = original.members().begin();
      auto b = copy.members().begin();
      for (; a != std::default_sentinel && b != std::default_sentinel; ++a, ++b) {
        if (a->name != b->name || !same(a->value, b->value)) return false;
      }
      return a == std::default_sentinel && b == std::default_sentinel;
    }
    default: return true;
  }
}

}  // namespace

// Any bytes written as a text read back as their lossy UTF-8 decoding. What the reader accepts, written in
// either style, reads back to the same document, and writing that again gives the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  json::Writer text(json::Style::Compact);
  text.string(bytes);
  const auto text_read = json::parse(text.text());
  if (!text_read.ok() || text_read->text() != velmoranth_core::util::utf8_lossy(bytes)) std::abort();

  const auto document = json::parse(bytes);
  if (!document.ok()) return 0;
  for (const auto style : {json::Style::Compact, json::Style::Pretty}) {
    json::Writer first(style);
    write(first, *document);
    const auto reread = json::parse(first.text());
    if (!reread.ok() || !same(*document, *reread)) std::abort();
    json::Writer second(style);
    write(second, *reread);
    if (second.text() != first.text()) std::abort();
  }
  return 0;
}
