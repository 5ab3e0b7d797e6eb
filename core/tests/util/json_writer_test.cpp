#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/json.hpp"
#include "util/utf8.hpp"

using namespace velmoranth_core::util::json;

namespace {

// One document that visits every construct: nesting, both empty containers, every scalar, a list of texts.
std::string sample(Style style) {
  Writer writer(style);
  const std::vector<std::string> caps = {"a", "b"};
  const std::vector<std::string> none;
  writer.begin_object();
  writer.key("deviceId").string("d-1");
  writer.key("settings").begin_object();
  writer.key("autoSend").boolean(true);
  writer.key("maxAutoFileMb").number(std::uint64_t{100});
  writer.key("excludedApps").begin_array().end_array();
  writer.end_object();
  writer.key("peers").begin_array();
  writer.begin_object();
  writer.key("lastIp").optional_string(std::nullopt);
  writer.key("os").optional_string(std::string("linux"));
  writer.key("pairedAt").number(std::int64_t{-5});
  writer.key("caps").string_list(caps);
  writer.key("none").string_list(none);
  writer.key("meta").begin_object().end_object();
  writer.end_object();
  writer.number(7);
  writer.null();
  writer.end_array();
  writer.end_object();
  return writer.take();
}

}  // namespace

TEST(JsonWriter, WritesPrettyTextExactly) {
  EXPECT_EQ(sample(Style::Pretty),
            "{\n"
            "  \"deviceId\": \"d-1\",\n"
            "  \"settings\": {\n"
            "    \"autoSend\": true,\n"
            "    \"maxAutoFileMb\": 100,\n"
            "    \"excludedApps\": []\n"
            "  },\n"
            "  \"peers\": [\n"
            "    {\n"
            "      \"lastIp\": null,\n"
            "      \"os\": \"linux\",\n"
            "      \"pairedAt\": -5,\n"
            "      \"caps\": [\n"
            "        \"a\",\n"
            "        \"b\"\n"
            "      ],\n"
            "      \"none\": [],\n"
            "      \"meta\": {}\n"
            "    },\n"
            "    7,\n"
            "    null\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, WritesCompactTextExactly) {
  EXPECT_EQ(
      sample(Style::Compact),
      R"({"deviceId":"d-1","settings":{"autoSend":true,"maxAutoFileMb":100,"excludedApps":[]},)"
      R"("peers":[{"lastIp":null,"os":"linux","pairedAt":-5,"caps":["a","b"],"none":[],"meta":{}},7,null]})");
}

// The "kind" and "ts" members of history entries, notices and sealed clips: a comma only after a member.
TEST(JsonWriter, PutsACommaOnlyBetweenMembersAndWritesSignedNumbersBare) {
  EXPECT_EQ(Writer().begin_object().key("kind").string("image").key("ts").number(std::int64_t{-5}).end_object().text(),
            R"({"kind":"image","ts":-5})");
  EXPECT_EQ(Writer().begin_object().key("ts").number(std::int64_t{0}).key("kind").string("file").end_object().text(),
            R"({"ts":0,"kind":"file"})");
}

TEST(JsonWriter, WritesTopLevelValuesWithoutFinalNewline) {
  EXPECT_EQ(Writer(Style::Pretty).begin_object().end_object().text(), "{}");
  EXPECT_EQ(Writer(Style::Pretty).begin_array().end_array().text(), "[]");
  EXPECT_EQ(Writer(Style::Pretty).begin_array().number(1).end_array().text(), "[\n  1\n]");
  EXPECT_EQ(Writer(Style::Pretty).string("x").text(), "\"x\"");
  EXPECT_EQ(Writer().number(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
  EXPECT_EQ(Writer().number(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
  EXPECT_EQ(Writer().boolean(false).text(), "false");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  std::string controls;
  for (int byte = 0; byte < 0x20; ++byte) controls.push_back(static_cast<char>(byte));
  std::string out;
  append_escaped(out, controls);
  EXPECT_EQ(
      out,
      "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
      "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
      "\\u001e\\u001f\"");

  // The solidus, DEL and every non-ASCII character stand as they are.
  out.clear();
  append_escaped(out, "a\"b\\c/d\x7f \xed\x95\x9c \xf0\x9f\x98\x80");
  EXPECT_EQ(out, "\"a\\\"b\\\\c/d\x7f \xed\x95\x9c \xf0\x9f\x98\x80\"");

  // Keys are escaped like values.
  EXPECT_EQ(Writer().begin_object().key("k\n").string("").end_object().text(), "{\"k\\n\":\"\"}");
}

// Whatever bytes a text holds, the writer's output is UTF-8 that its own reader takes: each maximal
// ill-formed sequence becomes one U+FFFD, as lossy decoding does, and nothing fails.
TEST(JsonWriter, ReplacesBytesThatAreNotUtf8) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"caf\xe9", "caf\uFFFD"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"\x80x", "\uFFFDx"},
      {"ok\xe2\x82", "ok\uFFFD"},                        // cut inside a sequence
      {"\xe2\x82\xe2\x82\xac", "\uFFFD\xe2\x82\xac"},    // a cut sequence before a whole one
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\"\xff\n", "\\\"\uFFFD\\n"},                     // next to escapes
      {"0123456789abcdefgh\"0123456789abcdefgh\xff", "0123456789abcdefgh\\\"0123456789abcdefgh\uFFFD"},
      // Well-formed characters of every length stand as they are.
      {"\xc3\xa9\xed\x95\x9c\xf0\x9f\x98\x80", "\xc3\xa9\xed\x95\x9c\xf0\x9f\x98\x80"},
  };
  for (const auto& [bare, bare_expected] : cases) {
    // With a tail, the writer reads the fast way until the sequence breaks.
    for (const std::string_view tail : {"", " tail"}) {
      const std::string text = std::string(bare) + std::string(tail);
      const std::string expected = std::string(bare_expected) + std::string(tail);
      const std::string written = Writer().begin_object().key(text).string(text).end_object().take();
      EXPECT_EQ(written, "{\"" + expected + "\":\"" + expected + "\"}") << text;
      const auto parsed = parse(written);
      ASSERT_TRUE(parsed.ok()) << parsed.error().full();
      EXPECT_EQ(parsed->members().begin()->name, velmoranth_core::util::utf8_lossy(text));
      EXPECT_EQ(parsed->members().begin()->value.text(), velmoranth_core::util::utf8_lossy(text));
    }
  }
}

TEST(JsonWriter, OutputReadsBackToTheSameDocument) {
  for (const auto style : {Style::Compact, Style::Pretty}) {
    const std::string text = sample(style);
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().full();
    const Value peer = *parsed->find("peers")->items().begin();
    EXPECT_TRUE(peer.find("lastIp")->is_null());
    EXPECT_EQ(peer.find("pairedAt")->text(), "-5");
    auto caps = peer.find("caps")->items().begin();
    ++caps;
    EXPECT_EQ(caps->text(), "b");
    EXPECT_EQ(parsed->find("settings")->members().size(), 3u);
  }
}
