/*
 * Runs the update check against a scripted loopback server and compares the complete reply, either
 * JSON or a rejection text. A check fills in the endpoint address, refuses disallowed ones,
 * fetches the feed, validates it, compares its version with the running 0.1.0 and picks a package
 * for this build. Failures fall into groups with different texts: no endpoint configured,
 * connection trouble, and a feed that is absent or unusable. Because several causes share one
 * text, request and connection counters show how far a check got.
 */
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "updater/loopback_tls_server.hpp"
#include "updater/update_check.hpp"
#include "updater/update_commands.hpp"
#include "updater/updater_fixture.hpp"

namespace velmoranth_test {
namespace {

using namespace velmoranth_desktop_lib::updater;

// The reply when the endpoints answer with error statuses such as 500 or 404, so that there is
// neither a feed nor a more specific error.
const char* const release_not_found = "업데이트 확인 실패: no update address answered with an update feed";
// Covers refused connections, stalls, early ends, rejected certificates and redirects that are not
// followed.
const char* const cannot_connect = "업데이트 서버에 연결할 수 없습니다";

// The check command's reply, or its rejection text.
std::string check_reply(const UpdaterSettings& settings) {
  // The prefix keeps a rejection apart from a normal reply, so one string comparison checks both
  // the outcome and its text.
  auto reply = check_update_blocking(settings);
  return reply.ok() ? reply.value() : "rejected: " + reply.error().outer();
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class UpdateCheckTest : public UpdaterTest {};

TEST_F(UpdateCheckTest, AnswersNullOrTheOfferedUpdateAndLogsNothing) {
  LogCapture log;
  struct Case {
    const char* name;
    ScriptedResponse feed;
    std::string reply;
  };
  // The check does not fetch the package or verify its signature, so a placeholder signature is
  // enough in this table.
  const std::string url = server.url("/pkg/v.deb");
  // The running version is 0.1.0. The pre-release 0.1.0-rc.1 ranks below it and build metadata
  // does not count, so both give null, while 0.1.1-beta.2 ranks above it and is offered. Missing
  // notes and null notes both appear as null in the reply.
  const Case cases[] = {
      {"204", ScriptedResponse::status_only(204), "null"},
      {"same version", ScriptedResponse::ok(feed_for("0.1.0", url, "sig")), "null"},
      {"older version", ScriptedResponse::ok(feed_for("0.0.9", url, "sig")), "null"},
      {"pre-release of the running version", ScriptedResponse::ok(feed_for("0.1.0-rc.1", url, "sig")),
       "null"},
      {"same version with build metadata", ScriptedResponse::ok(feed_for("0.1.0+build.7", url, "sig")),
       "null"},
      {"newer version", ScriptedResponse::ok(feed_for("0.2.0", url, "sig", "버그 수정")),
       R"({"version":"0.2.0","current":"0.1.0","notes":"버그 수정"})"},
      {"newer without notes", ScriptedResponse::ok(feed_for("0.1.1-beta.2", url, "sig", std::nullopt)),
       R"({"version":"0.1.1-beta.2","current":"0.1.0","notes":null})"},
      {"notes null",
       ScriptedResponse::ok(R"({"version":"1.0.0","notes":null,"url":"https://x/p","signature":"s"})"),
       R"({"version":"1.0.0","current":"0.1.0","notes":null})"},
      {"500", ScriptedResponse::status_only(500), std::string("rejected: ") + release_not_found},
      {"404 with a body",
       [] {
         // The HTML body must not be parsed: with status 404 the reply is the general text, not a
         // JSON error.
         auto response = ScriptedResponse::ok("<html>not here</html>", "text/html");
         response.status = 404;
         return response;
       }(),
       std::string("rejected: ") + release_not_found},
  };
  for (const auto& c : cases) {
    // Replaces the answer of the previous case, as every case asks for the same path.
    server.serve("/feed", c.feed);
    EXPECT_EQ(check_reply(settings()), c.reply) << c.name;
  }
  // Read after the loop, so the last request is the feed request of the final case.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(requests.back().headers.at("accept"), "application/json");
  EXPECT_EQ(server.requests_for("/pkg/v.deb"), 0U);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(UpdateCheckTest, ChoosesTheFirstTargetNameOfThisBuildOrTheTopLevelPackage) {
  struct Case {
    const char* name;
    std::string feed;
    std::string url;
  };
  // The build's own order of names decides, not the order in the feed: linux-x86_64 comes first in
  // the JSON, yet linux-x86_64-deb wins. The top-level package is used when platforms is null,
  // even though the key is present.
  const Case cases[] = {
      {"both names, the shorter first",
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u/plain","signature":"s1"},)"
       R"("windows-x86_64-nsis":{"url":"https://u/win","signature":"s3"},)"
       R"("linux-x86_64-deb":{"url":"https://u/deb","signature":"s2"}},"url":"https://u/top","signature":"s0"})",
       "https://u/deb"},
      {"only the shorter name",
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u/plain","signature":"s1"}}})",
       "https://u/plain"},
      {"no platforms", R"({"version":"0.2.0","url":"https://u/top","signature":"s0","platforms":null})",
       "https://u/top"},
  };
  for (const auto& c : cases) {
    server.serve("/feed", ScriptedResponse::ok(c.feed));
    // The command's reply does not contain the package address, so this test calls the steps
    // beneath it.
    auto updater = build_updater(settings());
    ASSERT_TRUE(updater.ok());
    auto checked = check_for_update(updater.value());
    ASSERT_TRUE(checked.ok()) << c.name << ": " << checked.error().description;
    ASSERT_TRUE(checked.value().has_value()) << c.name;
    EXPECT_EQ(checked.value()->package.url, c.url) << c.name;
  }
}

TEST_F(UpdateCheckTest, UnusableFeedsFailWithTheirDescription) {
  struct Case {
    const char* name;
    ScriptedResponse feed;
    std::string reply;
  };
  // Chunked framing announces no total, so the limit has to be applied to the bytes as they
  // arrive. Two pieces of 600 KiB make 1200 KiB, above the 1024 KiB allowed, although each piece
  // alone would fit.
  ScriptedResponse chunked_too_large;
  chunked_too_large.framing = ScriptedResponse::Framing::Chunked;
  chunked_too_large.body = {{std::string(600 * 1024, ' '), false},
                            {std::string(600 * 1024, ' ') + "{}", false}};
  const std::string prefix = "rejected: 업데이트 확인 실패: ";
  // The column is where the parser noticed the problem. In the case with version a number, the
  // brace, the quoted key and the colon fill columns 1 to 11, so the 2 is at column 12. A
  // duplicate key is reported at its closing quote, column 28, and a missing field at the brace
  // that ends the object. Errors about the meaning of a valid document carry no position.
  const Case cases[] = {
      {"not JSON", ScriptedResponse::ok("<html>"),
       prefix + "invalid update feed: expected value at line 1 column 1"},
      {"not an object", ScriptedResponse::ok("[]"),
       prefix + "invalid update feed: invalid type: array, expected struct UpdateFeed at line 1 column 2"},
      {"no version", ScriptedResponse::ok(R"({"url":"https://u/p","signature":"s"})"),
       prefix + "invalid update feed: missing field `version` at line 1 column 37"},
      {"version a number", ScriptedResponse::ok(R"({"version":2,"url":"https://u/p","signature":"s"})"),
       prefix + "invalid update feed: invalid type: integer `2`, expected a string at line 1 column 12"},
      {"bad version", ScriptedResponse::ok(R"({"version":"v2","url":"https://u/p","signature":"s"})"),
       prefix + "update feed version `v2` is not a semantic version"},
      {"version twice",
       ScriptedResponse::ok(R"({"version":"0.2.0","version":"0.3.0","url":"u","signature":"s"})"),
       prefix + "invalid update feed: duplicate field `version` at line 1 column 28"},
      {"platform without signature",
       ScriptedResponse::ok(R"({"version":"0.2.0","platforms":{"linux-x86_64-deb":{"url":"https://u/p"}}})"),
       prefix + "invalid update feed: missing field `signature` at line 1 column 72"},
      {"platforms not an object", ScriptedResponse::ok(R"({"version":"0.2.0","platforms":[]})"),
       prefix + "invalid update feed: invalid type: array, expected a map of targets at line 1 column 33"},
      {"no platforms and no signature", ScriptedResponse::ok(R"({"version":"0.2.0","url":"https://u/p"})"),
       prefix + "update feed has neither \"platforms\" nor \"url\" and \"signature\""},
      {"targets of this build missing",
       ScriptedResponse::ok(
           R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"),
       prefix + "update feed has no package for linux-x86_64-deb, linux-x86_64"},
      {"announced above 1 MiB",
       [] {
         // The announced length is 1 MiB plus one byte but two bytes are sent. The size text shows
         // that the header alone led to the refusal; waiting for the body would have ended as a
         // connection failure.
         auto response = ScriptedResponse::ok("{}");
         response.headers.emplace_back("Content-Length", "1048577");
         response.cut_after = 2;
         return response;
       }(),
       prefix + "update feed larger than 1 MiB"},
      {"chunked above 1 MiB", chunked_too_large, prefix + "update feed larger than 1 MiB"},
  };
  // Each case expects one exact text, so a change of wording in the feed parser shows up here.
  for (const auto& c : cases) {
    server.serve("/feed", c.feed);
    EXPECT_EQ(check_reply(settings()), c.reply) << c.name;
  }
}

TEST_F(UpdateCheckTest, TransportFailuresGiveTheConnectionText) {
  UpdaterSettings closed = settings();
  // Nothing accepts connections on this port, so the request fails before any HTTP exchange.
  closed.endpoints = {"http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/feed"};
  EXPECT_EQ(check_reply(closed), std::string("rejected: ") + cannot_connect);

  // Announces 200 bytes, sends fewer and keeps the connection open, so the low speed limit has to
  // end the wait. It is lowered to one second to keep the test short.
  ScriptedResponse stalled = ScriptedResponse::ok(R"({"version":"0.2.0",)");
  stalled.headers.emplace_back("Content-Length", "200");
  stalled.stall = true;
  server.serve("/feed", stalled);
  UpdaterSettings impatient = settings();
  impatient.http.low_speed_time = std::chrono::seconds(1);
  EXPECT_EQ(check_reply(impatient), std::string("rejected: ") + cannot_connect);

  // The connection ends after 20 bytes of the feed. This must count as a transport failure and not
  // as malformed JSON.
  ScriptedResponse cut = ScriptedResponse::ok(feed_for("0.2.0", "https://u/p", "s"));
  cut.cut_after = 20;
  server.serve("/feed", cut);
  EXPECT_EQ(check_reply(settings()), std::string("rejected: ") + cannot_connect);
}

TEST_F(UpdateCheckTest, ChecksTheServersCertificate) {
  LoopbackTlsServer tls;
  UpdaterSettings secure = settings();
  secure.endpoints = {tls.url("/feed")};
  // The client reaches the server but gives up during the handshake, as it does not accept the
  // certificate. The counters below tell this apart from a server that was not reached at all.
  EXPECT_EQ(check_reply(secure), std::string("rejected: ") + cannot_connect);
  EXPECT_EQ(tls.connections(), 1U);
  EXPECT_EQ(tls.completed_handshakes(), 0U);
}

TEST_F(UpdateCheckTest, FollowsRedirectsOnlyToHttps) {
  LoopbackTlsServer tls;
  // The target of this redirect holds a valid newer feed. Following it would produce an offer, so
  // the rejection and the zero count for /moved both show that plain HTTP is not followed, even on
  // loopback.
  server.serve("/feed", ScriptedResponse::redirect(server.url("/moved")));
  server.serve("/moved", ScriptedResponse::ok(feed_for("0.2.0", "https://u/p", "s")));
  server.serve("/to-https", ScriptedResponse::redirect(tls.url("/feed")));
  EXPECT_EQ(check_reply(settings()), std::string("rejected: ") + cannot_connect);
  EXPECT_EQ(server.requests_for("/moved"), 0U);

  // This redirect is followed, as the one TLS connection shows, and the check then fails on the
  // certificate. The reply text is the same as for a refused redirect, so the connection count
  // carries the proof.
  UpdaterSettings to_https = settings();
  to_https.endpoints = {server.url("/to-https")};
  EXPECT_EQ(check_reply(to_https), std::string("rejected: ") + cannot_connect);
  EXPECT_EQ(tls.connections(), 1U);
}

TEST_F(UpdateCheckTest, RefusesAddressesOtherThanHttpsOrLoopbackHttpWithoutRequesting) {
  for (const std::string& address : {"http://localhost:" + std::to_string(server.port()) + "/feed",
                                     "ftp://127.0.0.1:" + std::to_string(server.port()) + "/feed"}) {
    UpdaterSettings refused = settings();
    refused.endpoints = {address};
    EXPECT_EQ(check_reply(refused), "rejected: 업데이트 확인 실패: address " + address + " must use https");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheckTest, WithoutEndpointsRejectsAsADevelopmentBuild) {
  UpdaterSettings none = settings();
  // An empty endpoint list marks a build without updates. It has a text of its own, so it is not
  // mistaken for a failed check.
  none.endpoints.clear();
  EXPECT_EQ(check_reply(none), "rejected: 이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)");
}

TEST_F(UpdateCheckTest, FillsPlaceholdersInTheAddress) {
  // Answers are set up for the filled addresses, so a placeholder left in the path would miss them
  // and the reply would not be null.
  server.serve("/feed/linux/x86_64/deb/0.1.0", ScriptedResponse::status_only(204));
  server.serve("/encoded/linux-x86_64?v=0.1.0", ScriptedResponse::status_only(204));
  UpdaterSettings plain = settings();
  plain.endpoints = {server.url("/feed/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}")};
  EXPECT_EQ(check_reply(plain), "null");
  UpdaterSettings encoded = settings();
  // The same placeholders with percent-encoded braces, in upper and lower case hex and also inside
  // the query.
  encoded.endpoints = {
      server.url("/encoded/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d?v=%7B%7Bcurrent_version%7D%7D")};
  EXPECT_EQ(check_reply(encoded), "null");
  EXPECT_EQ(server.requests_for("/feed/linux/x86_64/deb/0.1.0"), 1U);
  EXPECT_EQ(server.requests_for("/encoded/linux-x86_64?v=0.1.0"), 1U);
}

TEST_F(UpdateCheckTest, TriesEndpointsInOrderAndFailsWithTheLastRecordedError) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/feed";
  server.serve("/500", ScriptedResponse::status_only(500));
  server.serve("/bad", ScriptedResponse::ok("not json"));
  server.serve("/good", ScriptedResponse::ok(feed_for("0.2.0", "https://u/p", "s")));
  server.serve("/204", ScriptedResponse::status_only(204));
  struct Case {
    std::vector<std::string> endpoints;
    std::string reply;
  };
  // An answer of 204 or a usable feed ends the search, so the good endpoint after /204 is not
  // used. A bad feed or a failed connection is recorded and the next endpoint is tried, with a
  // later record replacing an earlier one. An error status records nothing: closed followed by
  // /500 keeps the connection text. With no record at all, as for /500 and then /404, the general
  // text is given.
  const Case cases[] = {
      {{server.url("/500"), server.url("/good")}, R"({"version":"0.2.0","current":"0.1.0","notes":"Fixes"})"},
      {{server.url("/bad"), server.url("/204"), server.url("/good")}, "null"},
      {{closed, server.url("/500")}, std::string("rejected: ") + cannot_connect},
      {{server.url("/bad"), closed, server.url("/500")}, std::string("rejected: ") + cannot_connect},
      {{closed, server.url("/bad")},
       "rejected: 업데이트 확인 실패: invalid update feed: expected `null` at line 1 column 2"},
      {{server.url("/500"), server.url("/404")}, std::string("rejected: ") + release_not_found},
  };
  for (const auto& c : cases) {
    UpdaterSettings several = settings();
    several.endpoints = c.endpoints;
    // Names the first endpoint on failure, as these cases have no name; some of them share it.
    EXPECT_EQ(check_reply(several), c.reply) << c.endpoints.front();
  }
}

}  // namespace
}  // namespace velmoranth_test
