/*
 * Tests the JSON parser itself: which bytes it accepts, what it keeps of them and where it places
 * its errors. Refused inputs go through error_of(), which gives the message with line and column,
 * while accepted ones are walked through items(), members() and find(). Columns count bytes from
 * 1, not characters, and a newline starts the next line at column 0. The last two tests cover the
 * nesting limit and a buffer that is reused for a second document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.hpp"

using namespace velmoranth_core::util;
using namespace velmoranth_core::util::json;

namespace {

// An accepted input gives a text no table expects, so the row fails with a readable difference
// instead of asking a good result for its error.
std::string error_of(std::string_view bytes) {
  const auto parsed = parse(bytes);
  if (parsed.ok()) return "(accepted)";
  return parsed.error().full();
}

// Repeats open and close the same number of times around inner: two levels of "[" and "]" around
// nothing give "[[]]". When open holds two brackets, close must hold their partners in reverse
// order, as "[{" needs "}]".
std::string nested(std::size_t levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// The elements of a range that is read one at a time, kept.
template <typename Range>
auto collected(const Range& range) {
  // The element type is taken from what the iterator yields, stripped of const and reference, so
  // one helper serves both items and members. Copying into a vector gives the tests indexing,
  // which they use below.
  std::vector<std::remove_cvref_t<decltype(*range.begin())>> elements;
  for (const auto& element : range) elements.push_back(element);
  return elements;
}

}  // namespace

TEST(JsonReader, ReportsEachMalformedInputWithItsPosition) {
  // At the end of input the column is that of the last byte read, hence 0 for empty text.
  // Otherwise it is the byte that cannot fit: in "[1,]" the bracket at column 4. A cut word such
  // as "tru" is an early end, but "trux" is a wrong word. The no-break space row splits its
  // literal because C++ would otherwise read the 1 as part of the hex escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"1x", "trailing characters at line 1 column 2"},
      {"1\f", "trailing characters at line 1 column 2"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xc2\xa0"
       "1",
       "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1 , }", "trailing comma at line 1 column 10"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing an array at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing an array at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected `true` at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"fals e", "expected `false` at line 1 column 5"},
      {"nulL", "expected `null` at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {"{\r\n\t\"a\": tru\n}", "expected `true` at line 2 column 10"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(error_of(input), expected) << input;
}

TEST(JsonReader, RefusesBrokenStrings) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\ud800\"", "lone surrogate in hex escape at line 1 column 7"},
      {"\"\\udc00\"", "lone surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\\n\"", "lone surrogate in hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid UTF-8 in string at line 1 column 2"},          // overlong "/"
      {"\"\xe0\x80\xaf\"", "invalid UTF-8 in string at line 1 column 3"},      // overlong "/"
      {"\"\xc3\x28\"", "invalid UTF-8 in string at line 1 column 3"},          // missing continuation
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 3"},      // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 3"},  // above U+10FFFF
      {"\"ok\xe2\x82", "EOF while parsing a string at line 1 column 5"},       // cut inside a sequence
      {"{\"k\xff\":1}", "invalid UTF-8 in string at line 1 column 4"},         // keys too
      // Past sixteen plain bytes, which are read sixteen at a time.
      {"\"0123456789abcdefgh\xff\"", "invalid UTF-8 in string at line 1 column 20"},
      {"\"0123456789abcdefgh\x1f\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
      {"[\"0123456789abcdefgh\", x]", "expected value at line 1 column 24"},
      // The same with more text behind, read the fast way until the sequence breaks.
      {"\"\xc3\x28 tail\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xe0\x80\xaf tail\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xed\xa0\x80 tail\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xf4\x90\x80\x80 tail\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xf0\x9f\x98 tail\"", "invalid UTF-8 in string at line 1 column 5"},
      {"\"\xc3\xa9\xff tail\"", "invalid UTF-8 in string at line 1 column 4"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(error_of(input), expected) << input;
}

TEST(JsonReader, DecodesEscapesAndKeepsRawUtf8) {
  // A raw literal, so the backslashes reach the parser and are decoded there, not by C++.
  const auto parsed = parse(R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\ude00\u0000x" )");
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  EXPECT_EQ(parsed->text(), std::string("\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\0x", 16));

  // Two-, three- and four-byte sequences, and the byte 7f, which JSON allows unescaped since just
  // the controls below 20 are barred.
  const std::string_view raw = "\"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xc3\xa9 \xf0\x9f\x98\x80 \x7f\"";
  const auto kept = parse(raw);
  ASSERT_TRUE(kept.ok()) << kept.error().full();
  // Without escapes the text equals the input between its quotes, byte for byte.
  EXPECT_EQ(kept->text(), raw.substr(1, raw.size() - 2));
}

TEST(JsonReader, AcceptsWhiteSpaceAroundTheValue) {
  // Covers the four white-space bytes JSON knows: space, tab, carriage return and newline.
  const auto parsed = parse(" \t\r\n{\"a\" : [ 1 , 2 ] }\r\n\t ");
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  ASSERT_EQ(parsed->type(), Type::Object);
  EXPECT_EQ(parsed->find("a")->items().size(), 2u);
}

TEST(JsonReader, KeepsMembersInOrderWithPositionsAndNumberTexts) {
  const auto parsed = parse("{\"b\": -0.5e+10,\n \"a\": [true, null],\n \"b\": \"x\"}");
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  const auto members = collected(parsed->members());
  ASSERT_EQ(members.size(), 3u);  // the reader keeps a repeated name; decoding decides about it
  EXPECT_EQ(parsed->members().size(), 3u);
  EXPECT_EQ(members[0].name, "b");
  EXPECT_EQ(members[0].value.type(), Type::Number);
  // The number stays as it was written, so neither its exponent form nor its digits are lost to a
  // conversion.
  EXPECT_EQ(members[0].value.text(), "-0.5e+10");
  EXPECT_EQ(members[0].name_end.line, 1u);
  // End positions are inclusive: the name "b" with its quotes fills columns 2 to 4, and the number
  // columns 7 to 14.
  EXPECT_EQ(members[0].name_end.column, 4u);
  EXPECT_EQ(members[0].value.start().column, 7u);
  EXPECT_EQ(members[0].value.end().column, 14u);

  const Value& array = members[1].value;
  EXPECT_EQ(array.start().line, 2u);
  EXPECT_EQ(array.start().column, 7u);
  EXPECT_EQ(array.end().column, 18u);
  const auto items = collected(array.items());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(array.items().size(), 2u);
  EXPECT_TRUE(items[0].bool_value());
  EXPECT_TRUE(items[1].is_null());
  // Asking a value for the children of another type gives an empty range rather than an error.
  EXPECT_TRUE(array.members().empty());
  EXPECT_TRUE(items[0].items().empty());

  ASSERT_TRUE(parsed->find("b"));
  EXPECT_EQ(parsed->find("b")->source(), "-0.5e+10");  // the first of the repeated name
  EXPECT_EQ(parsed->find("c"), std::nullopt);
  EXPECT_EQ(parsed->end().line, 3u);
  EXPECT_EQ(parsed->end().column, 10u);
}

TEST(JsonReader, AcceptsNestingUpTo127LevelsAndRefusesThe128th) {
  struct Case {
    std::string document;
    std::string_view error;  // empty: accepted
  };
  // The last column follows from the lengths. Each {"k": is five bytes, so after 127 of them the
  // 128th container opens at 636. Each [{"k": is six bytes and two levels, so 63 of them take 378
  // bytes and 126 levels; the bracket at 379 is level 127 and the one at 380 is refused.
  const Case cases[] = {
      {nested(127, "[", "", "]"), ""},
      {nested(128, "[", "", "]"), "recursion limit exceeded at line 1 column 128"},
      {nested(126, "{\"k\":", "{}", "}"), ""},
      {nested(127, "{\"k\":", "{}", "}"), "recursion limit exceeded at line 1 column 636"},
      {nested(63, "[{\"k\":", "[]", "}]"), ""},
      {nested(63, "[{\"k\":", "[[]]", "}]"), "recursion limit exceeded at line 1 column 380"},
      // Depth counts open containers, not containers seen: many siblings at the deepest level are fine.
      {nested(126, "[", "[],[],[]", "]"), ""},
  };
  for (const auto& [document, error] : cases) {
    if (error.empty()) {
      EXPECT_TRUE(parse(document).ok()) << document;
    } else {
      EXPECT_EQ(error_of(document), error) << document;
    }
  }
}

// A container walked to its end is not walked again when the reader steps over it; a second document in the
// same memory, with its containers ending elsewhere, must still be read from its own bytes.
TEST(JsonReader, ReadsADocumentInReusedMemoryFromItsOwnBytes) {
  std::string bytes = R"([[1,2],3,"the same length"])";
  const auto parsed = parse(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  std::string inner;
  // Walks the inner array to its end, so that its end has been found before the memory is reused.
  for (const auto& item : parsed->items().begin()->items()) inner += item.source();
  EXPECT_EQ(inner, "12");

  const char* const memory = bytes.data();
  // The new text has the same length, so it fits the same buffer, and the check below makes sure
  // the address did not change. The inner array now closes two bytes earlier.
  bytes.replace(0, bytes.size(), R"([[1],2,3,"the same length"])");
  ASSERT_EQ(bytes.data(), memory);
  const auto reparsed = parse(bytes);
  ASSERT_TRUE(reparsed.ok()) << reparsed.error().full();
  auto second = reparsed->items().begin();
  // Steps over the inner array. Going on from the end found in the first document would skip the 2
  // and arrive at the 3.
  ++second;
  EXPECT_EQ(second->source(), "2");
}
