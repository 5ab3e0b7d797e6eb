/*
 * Pins the JSON form of the unencrypted messages in both directions. One table drives exact
 * encoding and decoding of each variant. A second set of inputs is accepted although it is not
 * written the way the encoder would, and is compared after encoding it again. The rest are
 * refused, most of them with the full error text and position, so any change in wording or in the
 * order of checks shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/plain.hpp"

using namespace velmoranth_core::protocol;

namespace {

// One message with the only text the encoder may produce for it; the same text must decode to an
// equal message.
struct PlainCase {
  Plain message;
  std::string_view json;
};

// The inner braces fill a nested part of the message that holds the fields, which is why the
// initializer is doubled.
Plain::PairRequest pair_request(std::optional<std::string> os) {
  return {{.v = 1,
           .id = "A",
           .name = "N",
           .platform = "windows",
           .port = 42901,
           .os = std::move(os),
           .publicKey = "KEY"}};
}

// Has no label, so together with the request above it covers both forms of the optional member.
Plain::PairChallenge pair_challenge() {
  return {{.v = 7, .id = "B", .name = "M", .platform = "linux", .port = 1, .os = {}, .publicKey = "K2"}};
}

const PlainCase plain_cases[] = {
    {Plain{Plain::Hello{.v = 1,
                        .id = "A",
                        .name = "Desk \"1\"\\ é\x01\b\t\n\f\r",
                        .platform = "windows",
                        .port = 42901,
                        .os = "Windows 11",
                        .caps = {"resume", "history"}}},
     R"({"type":"hello","v":1,"id":"A","name":"Desk \"1\"\\ é\u0001\b\t\n\f\r","platform":"windows",)"
     R"("port":42901,"os":"Windows 11","caps":["resume","history"]})"},
    {Plain{Plain::Hello{
         .v = 4294967295, .id = "A", .name = "", .platform = "p", .port = 65535, .os = {}, .caps = {}}},
     R"({"type":"hello","v":4294967295,"id":"A","name":"","platform":"p","port":65535})"},
    {Plain{pair_request("Windows 10")},
     R"({"type":"pair_request","v":1,"id":"A","name":"N","platform":"windows","port":42901,"os":"Windows 10",)"
     R"("publicKey":"KEY"})"},
    {Plain{pair_challenge()},
     R"({"type":"pair_challenge","v":7,"id":"B","name":"M","platform":"linux","port":1,"publicKey":"K2"})"},
    {Plain{Plain::PairResult{.accepted = true, .reason = {}}}, R"({"type":"pair_result","accepted":true})"},
    {Plain{Plain::PairResult{.accepted = false, .reason = "rejected"}},
     R"({"type":"pair_result","accepted":false,"reason":"rejected"})"},
    {Plain{Plain::Secure{.from = "A"}}, R"({"type":"secure","from":"A"})"},
    {Plain{Plain::Ack{}}, R"({"type":"ack"})"},
    {Plain{Plain::Offset{.offset = 0}}, R"({"type":"offset","offset":0})"},
    {Plain{Plain::Offset{.offset = 18446744073709551615u}},
     R"({"type":"offset","offset":18446744073709551615})"},
    {Plain{Plain::Error{.code = "decrypt_failed", .message = ""}},
     R"({"type":"error","code":"decrypt_failed","message":""})"},
    {Plain{Plain::Error{.code = "cancelled", .message = "전송을 취소했습니다"}},
     R"({"type":"error","code":"cancelled","message":"전송을 취소했습니다"})"},
};

}  // namespace

TEST(Plain, EncodesEveryVariantExactlyAndDecodesItBack) {
  for (const auto& [message, json] : plain_cases) {
    // Comparing with a literal first matters: a round trip alone would pass if encoder and decoder
    // shared the same mistake.
    EXPECT_EQ(encode_plain(message), json);
    const auto decoded = decode_plain(json);
    ASSERT_TRUE(decoded.ok()) << json << ": " << decoded.error().full();
    EXPECT_TRUE(*decoded == message) << json;
  }
}

TEST(Plain, AcceptsTheLenientFormsAndReencodesThemCanonically) {
  // Each pair holds an input and what it becomes when encoded again. Leniency has limits: an error
  // without "message" gets an empty one, but one without "code" is refused in the next test.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // "type" may stand anywhere; re-encoding puts it first.
      {R"({"v":1,"id":"A","name":"N","platform":"p","port":2,"type":"hello"})",
       R"({"type":"hello","v":1,"id":"A","name":"N","platform":"p","port":2})"},
      // null os, empty caps and a missing caps all mean "nothing to say".
      {R"({"type":"hello","v":1,"id":"A","name":"N","platform":"p","port":2,"os":null,"caps":[]})",
       R"({"type":"hello","v":1,"id":"A","name":"N","platform":"p","port":2})"},
      {R"({"type":"pair_result","accepted":false,"reason":null})",
       R"({"type":"pair_result","accepted":false})"},
      {R"({"type":"ack","x":[1,{"y":null}],"x":"again","from":7})", R"({"type":"ack"})"},
      {" \t\r\n{\"type\":\"ack\"} \n\t\r", R"({"type":"ack"})"},
      {R"({"type":"error","code":"internal"})", R"({"type":"error","code":"internal","message":""})"},
      // Unknown names, repeated or not, and fields of other variants are dropped unchecked.
      {R"({"type":"secure","zz":1,"from":"A","zz":{},"port":"not a port"})",
       R"({"type":"secure","from":"A"})"},
      {R"({"type":"offset","offset":262144})", R"({"type":"offset","offset":262144})"},
  };
  for (const auto& [input, canonical] : cases) {
    const auto decoded = decode_plain(input);
    ASSERT_TRUE(decoded.ok()) << input << ": " << decoded.error().full();
    // Encoding again shows in one comparison both which values were kept and which members were
    // dropped.
    EXPECT_EQ(encode_plain(*decoded), canonical) << input;
  }
}

TEST(Plain, RefusesMalformedMessagesWithPositionedTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"type":"ack"}x)", "trailing characters at line 1 column 15"},
      {R"("hello")",
       "invalid type: string \"hello\", expected internally tagged enum Plain at line 1 column 7"},
      {R"({"type":"Hello"})",
       "unknown variant `Hello`, expected one of `hello`, `pair_request`, `pair_challenge`, `pair_result`, "
       "`secure`, `ack`, `offset`, `error` at line 1 column 15"},
      {R"({"type":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"type":"ack","type":"ack"})", "duplicate field `type` at line 1 column 20"},
      {"{}", "missing field `type` at line 1 column 2"},
      {"{\n\"id\":\"A\"\n}", "missing field `type` at line 3 column 1"},
      {R"({"type":"hello","v":1,"id":"A","name":"N","platform":"p"})",
       "missing field `port` at line 1 column 57"},
      {R"({"type":"hello","name":"N","platform":"p","v":1})", "missing field `id` at line 1 column 48"},
      {R"({"type":"pair_request","v":1,"id":"A","name":"N","platform":"p","port":1})",
       "missing field `publicKey` at line 1 column 73"},
      {R"({"type":"hello","v":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"({"type":"hello","v":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"type":"hello","port":65536})",
       "invalid value: integer `65536`, expected u16 at line 1 column 28"},
      {R"({"type":"pair_result","accepted":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 34"},
      {R"({"type":"hello","id":"A","id":"B"})", "duplicate field `id` at line 1 column 29"},
      {R"({"type":"hello","caps":["resume",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 34"},
      {R"({"type":"offset","offset":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 29"},
      {R"({"type":"secure","from":null})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"type":"error"})", "missing field `code` at line 1 column 16"},
  };
  for (const auto& [input, text] : cases) {
    const auto decoded = decode_plain(input);
    ASSERT_FALSE(decoded.ok()) << input;
    // The whole text is compared, so a right message with a wrong position fails too.
    EXPECT_EQ(decoded.error().full(), text) << input;
  }
}

TEST(Plain, RefusesBodiesThatAreNotOneJsonValue) {
  // The neighbouring literals join into one input, an ack followed directly by a second object; a
  // comma between them would make two separate cases. The last input is valid JSON but an array,
  // which is no substitute for the tagged object.
  for (const std::string_view input : {"", "   ", "{",
                                       R"({"type":"ack"})"
                                       "{}",
                                       "[\"ack\"]"}) {
    // Only the refusal is checked here, so the wording for these inputs may change without
    // breaking this test.
    EXPECT_FALSE(decode_plain(input).ok()) << input;
  }
}
