/*
 * Tests the step from a parsed JSON value to typed data: integers, texts, booleans, lists,
 * records, variant names and tags. Each table row goes through parse(), then one decoder, and the
 * Result is flattened to a string, so a single comparison covers both the decoded value and the
 * exact error text. Error positions are part of that text. A wrong value is reported at its last
 * character, a repeated member at the end of its second name, and a missing one at the closing
 * brace.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "util/json.hpp"

using namespace velmoranth_core::util;
using namespace velmoranth_core::util::json;

namespace {

// The text must be valid JSON, because the value is taken out whatever the check found. EXPECT is
// used since ASSERT leaves by a bare return, which a function returning a Value cannot have.
Value parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value.ok()) << value.error().full();
  return std::move(value).value();
}

// Turns a Result into one comparable string: the error's full text, or the value behind a prefix.
// The prefix keeps an absent text ("absent") apart from an empty one ("text ").
template <typename T>
std::string outcome(const Result<T>& result) {
  // The error case must come first, as value() below needs a Result that holds one.
  if (!result.ok()) return result.error().full();
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return result.value() ? "text " + *result.value() : "absent";
  } else {
    return "ok " + std::to_string(result.value());
  }
}

// A small record in the shape later records take: two required fields, an optional text, a defaulted flag.
struct Peer {
  std::string id;
  std::uint16_t port = 0;
  // Stays empty both when the member is missing and when it is null.
  std::optional<std::string> os;
  // Keeps this default when the record has no "autoSend" member, since its callback then does not
  // run.
  bool auto_send = true;
};

// `decode` is decode_fields, or decode_fields_or_values where the record may also come as an array.
Result<Peer> decode_peer(const Value& value, decltype(&decode_fields) decode = decode_fields) {
  // The callbacks below fill this object by reference, and it is returned once all of them have
  // succeeded. The order of the table matters twice: it decides which missing required field is
  // reported first, and which array position belongs to which field. The flag after each name says
  // whether the field is required.
  Peer peer;
  VM_TRY_STATUS(decode(value, "struct Peer",
                       {
                           {"id", true,
                            [&](const Value& v) -> Status {
                              VM_TRY(peer.id, as_text(v));
                              return {};
                            }},
                           {"port", true,
                            [&](const Value& v) -> Status {
                              // The range check happens before the assignment, so 70000 becomes an
                              // error and is not cut down to sixteen bits.
                              VM_TRY(peer.port, as_u16(v));
                              return {};
                            }},
                           {"os", false,
                            [&](const Value& v) -> Status {
                              VM_TRY(peer.os, as_optional_text(v));
                              return {};
                            }},
                           {"autoSend", false,
                            [&](const Value& v) -> Status {
                              VM_TRY(peer.auto_send, as_bool(v));
                              return {};
                            }},
                       }));
  return peer;
}

// Writes a decoded peer as id:port:os:flag, with "-" for no os. For example {"id":"a","port":1}
// gives "a:1:-:on", which shows both defaults at once.
std::string peer_outcome(std::string_view text, decltype(&decode_fields) decode = decode_fields) {
  const auto peer = decode_peer(parsed(text), decode);
  if (!peer.ok()) return peer.error().full();
  return peer->id + ":" + std::to_string(peer->port) + ":" + peer->os.value_or("-") + ":" +
         (peer->auto_send ? "on" : "off");
}

}  // namespace

TEST(JsonDecode, ChecksIntegerRangesExactly) {
  enum Kind { U16, U32, U64, I64 };
  // The decoders return different Result types, so the kind picks one at run time and outcome()
  // brings them all to a string. That lets one table hold the limits of every width.
  const auto decode = [](Kind kind, const Value& value) -> std::string {
    switch (kind) {
      case U16: return outcome(as_u16(value));
      case U32: return outcome(as_u32(value));
      case U64: return outcome(as_u64(value));
      case I64: return outcome(as_i64(value));
    }
    return {};
  };
  struct Case {
    Kind kind;
    std::string_view input, expected;
  };
  // Each width is tried at its limit and one past it. What counts as an integer is decided by
  // spelling: 1e2 is refused as floating point although it equals 100, while -0 is accepted as an
  // unsigned zero. Numbers too large for any of the types are still quoted digit for digit in the
  // message.
  const Case cases[] = {
      {U16, "0", "ok 0"},
      {U16, "-0", "ok 0"},
      {U16, "65535", "ok 65535"},
      {U16, "65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
      {U16, "70000", "invalid value: integer `70000`, expected u16 at line 1 column 5"},
      {U16, "-1", "invalid value: integer `-1`, expected u16 at line 1 column 2"},
      {U16, "1.0", "invalid type: floating point `1.0`, expected u16 at line 1 column 3"},
      {U16, "1e2", "invalid type: floating point `1e2`, expected u16 at line 1 column 3"},
      {U16, "\"1\"", "invalid type: string \"1\", expected u16 at line 1 column 3"},
      {U16, "null", "invalid type: null, expected u16 at line 1 column 4"},
      {U32, "4294967295", "ok 4294967295"},
      {U32, "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {U32, "true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {U32, "-1.5", "invalid type: floating point `-1.5`, expected u32 at line 1 column 4"},
      {U64, "18446744073709551615", "ok 18446744073709551615"},
      {U64, "18446744073709551616",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
      {U64, "-18446744073709551616",
       "invalid value: integer `-18446744073709551616`, expected u64 at line 1 column 21"},
      {U64, "[]", "invalid type: array, expected u64 at line 1 column 2"},
      {I64, "-9223372036854775808", "ok -9223372036854775808"},
      {I64, "9223372036854775807", "ok 9223372036854775807"},
      {I64, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {I64, "-9223372036854775809",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
      {I64, "0.0", "invalid type: floating point `0.0`, expected i64 at line 1 column 3"},
      {I64, "{}", "invalid type: object, expected i64 at line 1 column 2"},
  };
  for (const auto& [kind, input, expected] : cases) EXPECT_EQ(decode(kind, parsed(input)), expected) << input;
}

TEST(JsonDecode, ReadsTextsBooleansAndLists) {
  EXPECT_EQ(as_text(parsed("\"a\\nb\"")).value(), "a\nb");
  EXPECT_EQ(as_text(parsed("false")).error().full(),
            "invalid type: boolean `false`, expected a string at line 1 column 5");
  // The unexpected string is shown escaped, so a control character cannot break the line that shows it.
  EXPECT_EQ(as_bool(parsed("\"y\\u0001\\\"\"")).error().full(),
            "invalid type: string \"y\\u0001\\\"\", expected a boolean at line 1 column 11");
  // Null and the empty string are different answers: the first is no text, the second a text of
  // length zero.
  EXPECT_EQ(outcome(as_optional_text(parsed("null"))), "absent");
  EXPECT_EQ(outcome(as_optional_text(parsed("\"\""))), "text ");
  EXPECT_EQ(outcome(as_optional_text(parsed("7"))),
            "invalid type: integer `7`, expected a string or null at line 1 column 1");

  EXPECT_EQ(as_text_list(parsed("[\"a\", \"b\"]")).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(as_text_list(parsed("[]")).value().empty());
  // The position is that of the element at fault, not of the list: the 1 stands in column 7.
  EXPECT_EQ(as_text_list(parsed("[\"a\", 1]")).error().full(),
            "invalid type: integer `1`, expected a string at line 1 column 7");
  // When the value is no array at all, the message names the whole list type instead of the
  // element type.
  EXPECT_EQ(as_text_list(parsed("\"a\"")).error().full(),
            "invalid type: string \"a\", expected an array of strings at line 1 column 3");
}

TEST(JsonDecode, DecodesRecordFieldsByTheirRules) {
  // Rows run through decode_fields, which takes objects alone. As an example of the positions, in
  // {"port":1,"id":"a","id":"b"} the second "id" fills columns 20 to 23, so the duplicate is
  // reported at column 23, before its value is looked at.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"id":"a","port":1})", "a:1:-:on"},
      {R"({"port":2,"autoSend":false,"os":"linux","id":"b"})", "b:2:linux:off"},
      {R"({"id":"a","port":1,"os":null})", "a:1:-:on"},
      // Members of unknown names are skipped however often they occur, whatever their shape.
      {R"({"x":1,"x":[{}],"id":"a","x":null,"port":1})", "a:1:-:on"},
      // Lines are counted across skipped members, and brackets and quotes inside their strings are text.
      {"{\"x\": [\n[1],\n {\"y\": \"\\\"]}\\\\\"}\n ], \"id\": 5}",
       "invalid type: integer `5`, expected a string at line 4 column 11"},
      {R"({"port":1,"id":"a","id":"b"})", "duplicate field `id` at line 1 column 23"},
      {R"({"os":null,"id":"a","port":1,"os":null})", "duplicate field `os` at line 1 column 33"},
      // A bad first value is reported before a later duplicate.
      {R"({"id":1,"id":"a"})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"id":"a","port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 22"},
      {R"({"id":"a","port":1,"os":3})",
       "invalid type: integer `3`, expected a string or null at line 1 column 25"},
      {R"({"id":null,"port":1})", "invalid type: null, expected a string at line 1 column 10"},
      // The first required field missing in declared order, at the object's end.
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"port":1})", "missing field `id` at line 1 column 10"},
      {"{\n  \"id\": \"a\"\n}", "missing field `port` at line 3 column 1"},
      {R"([])", "invalid type: array, expected struct Peer at line 1 column 2"},
      {R"("Peer")", "invalid type: string \"Peer\", expected struct Peer at line 1 column 6"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(peer_outcome(input), expected) << input;
}

TEST(JsonDecode, ReadsARecordAlsoFromAnArrayOfItsValuesWhereThatIsAllowed) {
  // Array values are matched to fields in declared order. Optional fields at the end may be left
  // off, so two values are enough, but one is not, because port is required. The "4 elements" in
  // the message counts all declared fields. A surplus value is reported at the closing bracket:
  // column 19 for the row with five.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(["a",1])", "a:1:-:on"},
      {R"(["b",2,"linux",false])", "b:2:linux:off"},
      {R"(["a",1,null])", "a:1:-:on"},
      {R"({"port":3,"id":"c"})", "c:3:-:on"},
      {R"(["a"])", "invalid length 1, expected struct Peer with 4 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Peer with 4 elements at line 1 column 2"},
      {R"(["a",1,null,true,5])", "invalid length 5, expected fewer elements in array at line 1 column 19"},
      {R"(["a","1"])", "invalid type: string \"1\", expected u16 at line 1 column 8"},
      {R"("Peer")", "invalid type: string \"Peer\", expected struct Peer at line 1 column 6"},
  };
  // The same decoder as above with the other entry point, so both must share one signature.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(peer_outcome(input, decode_fields_or_values), expected) << input;
}

TEST(JsonDecode, NamesTheVariantsOfAnUnknownOne) {
  // as_variant() answers with the index into this list, so "image" gives 1, and the order here is
  // part of the expected results.
  constexpr std::array<std::string_view, 3> kinds = {"text", "image", "file"};
  constexpr std::array<std::string_view, 1> single = {"only"};
  EXPECT_EQ(outcome(as_variant(parsed("\"image\""), kinds)), "ok 1");
  // Names are compared with their case.
  EXPECT_EQ(outcome(as_variant(parsed("\"Image\""), kinds)),
            "unknown variant `Image`, expected one of `text`, `image`, `file` at line 1 column 7");
  // With a single known name the message drops the words "one of".
  EXPECT_EQ(outcome(as_variant(parsed("\"x\""), single)),
            "unknown variant `x`, expected `only` at line 1 column 3");
  EXPECT_EQ(outcome(as_variant(parsed("2"), kinds)),
            "invalid type: integer `2`, expected a string at line 1 column 1");
}

TEST(JsonDecode, FindsTheTagAnywhereAndOnlyOnce) {
  // The decoded tag is the index in this list: "hello" is 0 and "ack" is 1.
  constexpr std::array<std::string_view, 2> tags = {"hello", "ack"};
  // The whole object is searched, so a second tag is refused even when it repeats the same value.
  // A bad first tag is reported before the duplicate behind it, at column 15 where "Hello" ends.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"type":"ack"})", "ok 1"},
      {R"({"v":1,"id":"x","type":"hello"})", "ok 0"},
      {R"({"id":"x"})", "missing field `type` at line 1 column 10"},
      {R"({"type":"ack","type":"ack"})", "duplicate field `type` at line 1 column 20"},
      {R"({"type":"Hello","type":"ack"})",
       "unknown variant `Hello`, expected one of `hello`, `ack` at line 1 column 15"},
      {R"({"type":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"("ack")", "invalid type: string \"ack\", expected internally tagged enum Plain at line 1 column 5"},
  };
  for (const auto& [input, expected] : cases) {
    // The middle argument is the description shown when the value is no object, as in the last
    // row.
    EXPECT_EQ(outcome(decode_tag(parsed(input), "internally tagged enum Plain", tags)), expected) << input;
  }
}
