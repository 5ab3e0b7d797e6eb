/*
 * Compares the JSON written for engine notices with exact strings, covering the order of members,
 * the names of kinds and the escaping of text. The first test runs a table of notices; the second
 * writes hostile-looking text and parses it back to show that nothing is lost.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/notice_json.hpp"
#include "util/json.hpp"

namespace {

using velmoranth_core::engine::Notice;
using velmoranth_core::store::ClipKind;
using velmoranth_desktop_lib::notice_json;

struct Case {
  const char* name;
  Notice notice;
  std::string json;
};

TEST(NoticeJson, EachVariantIsOneCompactObjectWithItsTagFirst) {
  // The comparison is by whole string, so a changed member order or an added space fails. Empty
  // texts stay in the object as "" and are not left out, and the code 007311 is a string, which
  // keeps its leading zeros.
  const std::vector<Case> cases = {
      {"received text",
       Notice{Notice::Received{.kind = ClipKind::Text, .from = "민지의 MacBook", .label = "회의록 초안"}},
       R"({"type":"received","kind":"text","from":"민지의 MacBook","label":"회의록 초안"})"},
      {"received image", Notice{Notice::Received{.kind = ClipKind::Image, .from = "갤럭시", .label = "이미지"}},
       R"({"type":"received","kind":"image","from":"갤럭시","label":"이미지"})"},
      {"received file", Notice{Notice::Received{.kind = ClipKind::File, .from = "", .label = "a.pdf"}},
       R"({"type":"received","kind":"file","from":"","label":"a.pdf"})"},
      {"pair request", Notice{Notice::PairRequest{.device_name = "지훈의 iPad", .code = "007311"}},
       R"({"type":"pairRequest","device_name":"지훈의 iPad","code":"007311"})"},
      {"error", Notice{Notice::Error{.message = "연결 시간 초과"}}, R"({"type":"error","message":"연결 시간 초과"})"},
      {"empty error", Notice{Notice::Error{.message = ""}}, R"({"type":"error","message":""})"},
      {"paired", Notice{Notice::Paired{.device_name = "서재 PC"}}, R"({"type":"paired","device_name":"서재 PC"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_json(c.notice), c.json) << c.name;
}

// Any device on the network chooses its name and the texts it sends.
TEST(NoticeJson, PeerTextIsEscapedIntoValidJson) {
  const std::string name = "\"회의실\" \\ <b>\n\t\x01\x7f";
  const Notice notice{Notice::Received{.kind = ClipKind::Text, .from = name, .label = "줄\r\n바꿈"}};
  const std::string json = notice_json(notice);
  EXPECT_EQ(json,
            "{\"type\":\"received\",\"kind\":\"text\",\"from\":\"\\\"회의실\\\" \\\\ <b>\\n\\t\\u0001\x7f\","
            "\"label\":\"줄\\r\\n바꿈\"}");
  const auto parsed = velmoranth_core::util::json::parse(json);
  // Stops the test when parsing fails, since the next line reads through the result.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->find("from")->text(), name);
}

}  // namespace
