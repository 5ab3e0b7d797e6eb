/*
 * Pins the JSON form of SecureMsg in both directions. One table pairs messages with their exact
 * encoding and is run through encode_secure_msg and decode_secure_msg; a second feeds looser input
 * and checks what it becomes when encoded again. The remaining tests cover refusals, with full
 * error texts and columns, and the strict form of the clip id. The small builders at the top
 * supply messages and JSON with just the required members, so a case shows only what it adds.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/secure.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::protocol;

namespace {

constexpr std::string_view clip_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Sets the optional members too, so the encoder has to write them all. The size is the largest
// unsigned 64-bit value; passing through a double would round it up to 18446744073709551616. The
// ts is the smallest signed 64-bit value, written as a subtraction because 9223372036854775808
// does not fit a signed 64-bit literal before the minus sign applies.
ClipMeta full_clip() {
  return ClipMeta{
      .id = std::string(clip_id),
      .kind = store::ClipKind::Text,
      .text = "hi \"there\"",
      .name = "note.txt",
      .mime = "text/plain",
      .size = 18446744073709551615u,
      .ts = -9223372036854775807 - 1,
      .origin = "O",
      .originName = "데스크",
      .originPlatform = "windows",
      .backlog = true,
      .sensitive = true,
      .html = "<b>hi</b>",
      .rtf = "{\\rtf1 hi}",
      .resume = "E-524288",
  };
}

// Leaves the other members at their defaults, so a case built from it shows which of them the
// encoder drops and which it writes anyway.
ClipMeta bare_clip(store::ClipKind kind, std::int64_t ts) {
  ClipMeta clip;
  clip.id = clip_id;
  clip.kind = kind;
  clip.ts = ts;
  clip.origin = "O";
  return clip;
}

ClipMeta file_clip() {
  // The largest signed 64-bit value, the opposite end of the range from the one in full_clip.
  ClipMeta clip = bare_clip(store::ClipKind::File, 9223372036854775807);
  clip.name = "a.zip";
  clip.size = 5;
  return clip;
}

// Leaves pinned and the origin members at their defaults; in the encoded item pinned is then
// absent while the two origin names appear as empty strings.
HistItem hist_item(std::string text, std::int64_t ts) {
  HistItem item;
  item.text = std::move(text);
  item.ts = ts;
  return item;
}

struct SecureCase {
  SecureMsg message;
  std::string_view json;
};

// Member order is fixed, as the comparison is on the whole text. Absent optional texts and false
// backlog or sensitive flags are left out, but size, originName and originPlatform are written
// even when 0 or empty, and so is an empty items list. The pinned member differs by place: a
// history item drops it when false, while a pin message writes it either way, because there it is
// a required member.
const SecureCase secure_cases[] = {
    {SecureMsg{full_clip()},
     R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","text":"hi \"there\"",)"
     R"("name":"note.txt","mime":"text/plain","size":18446744073709551615,"ts":-9223372036854775808,)"
     R"("origin":"O","originName":"데스크","originPlatform":"windows","backlog":true,"sensitive":true,)"
     R"("html":"<b>hi</b>","rtf":"{\\rtf1 hi}","resume":"E-524288"})"},
    {SecureMsg{bare_clip(store::ClipKind::Image, 1700000000000)},
     R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"image","size":0,)"
     R"("ts":1700000000000,"origin":"O","originName":"","originPlatform":""})"},
    {SecureMsg{file_clip()},
     R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"file","name":"a.zip","size":5,)"
     R"("ts":9223372036854775807,"origin":"O","originName":"","originPlatform":""})"},
    {SecureMsg{SecureMsg::Unpair{}}, R"({"type":"unpair"})"},
    {SecureMsg{SecureMsg::History{}}, R"({"type":"history","items":[]})"},
    {SecureMsg{SecureMsg::History{
         .items = {{.text = "a", .ts = 2, .pinned = true, .originName = "N", .originPlatform = "linux"},
                   hist_item("b", -1)}}},
     R"({"type":"history","items":[{"text":"a","ts":2,"pinned":true,"originName":"N","originPlatform":"linux"},)"
     R"({"text":"b","ts":-1,"originName":"","originPlatform":""}]})"},
    {SecureMsg{SecureMsg::Pin{.hash = "ab12", .text = {}, .pinned = false}},
     R"({"type":"pin","hash":"ab12","pinned":false})"},
    {SecureMsg{SecureMsg::Pin{.hash = "ab12", .text = "t", .pinned = true}},
     R"({"type":"pin","hash":"ab12","text":"t","pinned":true})"},
};

// A clip object with the required members and `extra` spliced in before the closing brace.
std::string clip_with(std::string_view extra) {
  // The extra text must begin with its own comma, since it follows the origin value directly.
  // Passing ,"x":1 gives ..."origin":"O","x":1} and passing nothing gives the smallest clip that
  // decodes.
  return std::string(R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","ts":1,)") +
         R"("origin":"O")" + std::string(extra) + "}";
}

}  // namespace

TEST(SecureMsg, EncodesEveryVariantExactlyAndDecodesItBack) {
  for (const auto& [message, json] : secure_cases) {
    EXPECT_EQ(encode_secure_msg(message), json);
    const auto decoded = decode_secure_msg(json);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(decoded.ok()) << json << ": " << decoded.error().full();
    EXPECT_TRUE(*decoded == message) << json;
  }
}

TEST(SecureMsg, AcceptsTheLenientFormsAndReencodesThemCanonically) {
  // What a clip with only the required members turns into: a missing size becomes 0 and missing
  // origin names become empty strings, and these are then written out.
  const std::string canonical_clip =
      R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","size":0,"ts":1,)"
      R"("origin":"O","originName":"","originPlatform":""})";
  // An explicit false or null for an optional member means the same as leaving it out, so both
  // encode alike. The type member may come last, which means the decoder cannot count on knowing
  // the variant when it meets the other members. Upper-case id digits are kept as they came, not
  // folded to lower case.
  const std::pair<std::string, std::string> cases[] = {
      {clip_with(""), canonical_clip},
      {clip_with(R"(,"backlog":false,"sensitive":false,"text":null,"html":null,"rtf":null,"resume":null)"),
       canonical_clip},
      {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","ts":1,"origin":"O","type":"clip"})",
       canonical_clip},
      {clip_with(R"(,"unknown":[1,2],"unknown":{"x":null})"), canonical_clip},
      // Either case of hexadecimal digits names the same kind of id.
      {R"({"type":"clip","id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"file","ts":-5,"origin":"O"})",
       R"({"type":"clip","id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"file","size":0,"ts":-5,)"
       R"("origin":"O","originName":"","originPlatform":""})"},
      {R"({"type":"unpair","x":[1,{"y":null}]})", R"({"type":"unpair"})"},
      {R"({"type":"history","items":[{"ts":3,"text":"t","pinned":false,"z":0}]})",
       R"({"type":"history","items":[{"text":"t","ts":3,"originName":"","originPlatform":""}]})"},
      {R"({"type":"pin","pinned":false,"hash":"h","text":null})",
       R"({"type":"pin","hash":"h","pinned":false})"},
  };
  for (const auto& [input, canonical] : cases) {
    const auto decoded = decode_secure_msg(input);
    ASSERT_TRUE(decoded.ok()) << input << ": " << decoded.error().full();
    EXPECT_EQ(encode_secure_msg(*decoded), canonical) << input;
  }
}

TEST(SecureMsg, RefusesMalformedMessagesWithPositionedTexts) {
  // Columns count from 1 and mark the last character read. In the first case the null added by
  // clip_with fills columns 107 to 110, hence 110. The repeated ts is refused at its key, column
  // 97, before the unfit value 1.5 is read. A bad value is reported ahead of missing members: the
  // clip with id "a" also lacks kind, yet the error names the id. Whole numbers out of range are
  // an invalid value, while anything with a fraction or exponent is an invalid type, so 1e3 is
  // refused for size.
  const std::pair<std::string, std::string> cases[] = {
      {clip_with(R"(,"originName":null)"), "invalid type: null, expected a string at line 1 column 110"},
      {R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","ts":1})",
       "missing field `origin` at line 1 column 80"},
      {R"({"type":"clip","kind":"text","ts":1})", "missing field `id` at line 1 column 36"},
      {R"({"type":"clip","kind":"TEXT"})",
       "unknown variant `TEXT`, expected one of `text`, `image`, `file` at line 1 column 28"},
      {R"({"type":"clip","kind":0})", "invalid type: integer `0`, expected a string at line 1 column 23"},
      {clip_with(R"(,"ts":1.5)"), "duplicate field `ts` at line 1 column 97"},
      {R"({"type":"clip","ts":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 23"},
      {R"({"type":"clip","ts":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
      {R"({"type":"clip","size":1e3})",
       "invalid type: floating point `1e3`, expected u64 at line 1 column 25"},
      {R"({"type":"clip","size":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"type":"clip","backlog":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 30"},
      {R"({"type":"history"})", "missing field `items` at line 1 column 18"},
      {R"({"type":"history","items":[{"text":"a"}]})", "missing field `ts` at line 1 column 39"},
      {R"({"type":"history","items":["a"]})",
       "invalid type: string \"a\", expected struct HistItem at line 1 column 30"},
      {R"({"type":"history","items":{}})", "invalid type: object, expected a sequence at line 1 column 28"},
      {R"({"type":"pin","hash":"h"})", "missing field `pinned` at line 1 column 25"},
      {R"({"type":"clip","id":"a"})",
       "invalid value: string \"a\", expected a UUID text at line 1 column 23"},
      {R"({"type":"unpair","type":"unpair"})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":"note"})",
       "unknown variant `note`, expected one of `clip`, `unpair`, `history`, `pin` at line 1 column 14"},
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"type":"unpair"} x)", "trailing characters at line 1 column 19"},
  };
  for (const auto& [input, text] : cases) {
    const auto decoded = decode_secure_msg(input);
    ASSERT_FALSE(decoded.ok()) << input;
    EXPECT_EQ(decoded.error().full(), text) << input;
  }
}

TEST(SecureMsg, ClipIdMustBeAUuidTextBecauseItNamesFiles) {
  // The entry with a slash has the right length and its hyphens in the right places, so only a
  // check of each character refuses it. The braced form is a common way to write a UUID but is
  // refused too.
  const std::string_view refused[] = {
      "../../.ssh/authorized_keys",
      "0f8fad5b-d9cb-469f-a165-70867728950",    // one digit short
      "0f8fad5b-d9cb-469f-a165-70867728950e0",  // one digit long
      "0f8fad5bd-9cb-469f-a165-70867728950e",   // hyphen in the wrong place
      "0f8fad5b-d9cb-469f-a165-70867728950g",   // not hexadecimal
      "{0f8fad5b-d9cb-469f-a165-70867728950e}",
      "0f8fad5b-d9cb-469f-a165-7086772/950e",
      "",
  };
  for (const auto id : refused) {
    // The id comes last, after the other required members, so that nothing else in the message can
    // be the cause of the refusal.
    const std::string input =
        R"({"type":"clip","kind":"text","ts":1,"origin":"O","id":")" + std::string(id) + "\"}";
    const auto decoded = decode_secure_msg(input);
    ASSERT_FALSE(decoded.ok()) << id;
    // Looks only for the fixed part of the text, because the error also quotes the refused id,
    // which differs from case to case.
    EXPECT_NE(decoded.error().full().find("expected a UUID text"), std::string::npos)
        << decoded.error().full();
  }
}

TEST(SecureMsg, DuplicateFieldsAreRefusedButRepeatedUnknownMembersAreNot) {
  const auto twice_id = decode_secure_msg(
      R"({"type":"clip","id":"0f8fad5b-d9cb-469f-a165-70867728950e","id":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  ASSERT_FALSE(twice_id.ok());
  // Column 63 is the closing quote of the second id key, so the refusal comes before its value is
  // read, even though both values are equal.
  EXPECT_EQ(twice_id.error().full(), "duplicate field `id` at line 1 column 63");
  EXPECT_TRUE(decode_secure_msg(clip_with(R"(,"x":1,"x":2)")).ok());
}
