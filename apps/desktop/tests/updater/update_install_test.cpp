/*
 * Takes an update from the offer to the installer: download with progress, signature and comment
 * checks, saving to the updates folder, opening, flushing and exiting. The fixture's hooks record
 * the opening, flushing and exit instead of performing them, so a test can check their order and
 * the bytes that were handed over. The failure tests check both the rejection text and that no
 * package stays behind. The tables reuse one fixture, so recorded steps and saved packages must be
 * cleared between cases that install something.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/log_capture.hpp"
#include "updater/update_commands.hpp"
#include "updater/update_install.hpp"
#include "updater/updater_fixture.hpp"

namespace velmoranth_test {
namespace {

using namespace velmoranth_desktop_lib::updater;

const char* const cannot_connect = "업데이트 서버에 연결할 수 없습니다";

// The mask drops the file type and keeps the permission bits together with the set-id and sticky
// bits. A failed stat gives 0, which does not match the modes expected below.
unsigned permissions_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The error code overloads report problems without throwing. The existence test comes first
// because asking whether a missing folder is empty is an error and would give false.
bool is_empty_or_missing(const std::filesystem::path& folder) {
  std::error_code error;
  return !std::filesystem::exists(folder, error) || std::filesystem::is_empty(folder, error);
}

class UpdateInstallTest : public UpdaterTest {
 protected:
  // The install command's reply, or its rejection text.
  std::string install(const UpdaterSettings& settings) {
    // Events go into the fixture's record, which the progress checks read afterwards.
    const EmitEvent emit = [this](std::string_view name, std::string_view payload) {
      record_event(name, payload);
    };
    auto reply = install_update_blocking(settings, emit);
    return reply.ok() ? reply.value() : "rejected: " + reply.error().outer();
  }

  std::vector<std::string> progress_payloads() const {
    std::vector<std::string> payloads;
    for (const auto& [name, payload] : hooks.copy_events()) {
      // An event with another name fails the test, but its payload is still collected, so the list
      // comparison shows it as well.
      EXPECT_EQ(name, "update-progress");
      payloads.push_back(payload);
    }
    return payloads;
  }

  // Serves `package` as the 0.2.0 release in the given form.
  void serve_package(const ScriptedResponse& response, const std::string& signed_bytes,
                     const std::string& path = "/pkg/velmoranth_0.2.0_amd64.deb") {
    server.serve(path, response);
    // The signature covers signed_bytes and not what the response sends. The package can therefore
    // be split, cut short or replaced by an error while the feed stays valid.
    server.serve("/feed", ScriptedResponse::ok(
                              feed_for("0.2.0", server.url(path), sign_release(signed_bytes, "0.2.0"))));
  }

  void expect_nothing_installed() {
    // An empty list rules out even an attempt to open a package, not just a completed
    // installation.
    EXPECT_TRUE(hooks.copy_steps().empty());
    EXPECT_TRUE(is_empty_or_missing(updates_dir()));
  }

  // Between the cases of a table: what an earlier case installed is forgotten.
  void forget_installations() {
    // The hooks append to these lists, so entries left from one case would break the exact
    // comparisons of the next. Events are not cleared here.
    hooks.steps.clear();
    hooks.opened_bytes.clear();
    std::filesystem::remove_all(updates_dir());
  }

  // The case's package reached the installer, or nothing was installed at all.
  void expect_installed_only_if(bool installed, const std::string& package, const char* name) {
    if (installed) {
      // Compares the whole list, so opening the package twice or opening other bytes fails too.
      EXPECT_EQ(hooks.opened_bytes, std::vector<std::string>{package}) << name;
    } else {
      expect_nothing_installed();
    }
  }
};

TEST_F(UpdateInstallTest, NoUpdateRejectsWithoutDownloadingOrLogging) {
  LogCapture log;
  // The offered version equals the running one, so the install command stops after the feed, with
  // a text of its own where the check would answer null.
  serve_release("0.1.0", "package");
  EXPECT_EQ(install(settings()), "rejected: 이미 최신 버전입니다");
  EXPECT_EQ(server.requests_for("/pkg/velmoranth_0.2.0_amd64.deb"), 0U);
  EXPECT_TRUE(log.lines().empty());
  expect_nothing_installed();
}

TEST_F(UpdateInstallTest, ReportsProgressPerPieceThenSavesOpensFlushesAndExits) {
  LogCapture log;
  // 1000 bytes in all, sent as 400, 400 and 200. The running totals 400, 800 and 1000 divided by
  // 1000 give the progress values 0.4, 0.8 and 1.
  const std::string package = std::string(400, 'a') + std::string(400, 'b') + std::string(200, 'c');
  ScriptedResponse response = ScriptedResponse::ok({});
  response.body = {
      {package.substr(0, 400), false}, {package.substr(400, 400), true}, {package.substr(800), true}};
  serve_package(response, package);

  EXPECT_EQ(install(settings()), "null");
  EXPECT_EQ(progress_payloads(), (std::vector<std::string>{"0.4", "0.8", "1"}));
  const std::filesystem::path saved = updates_dir() / "velmoranth_0.2.0_amd64.deb";
  // The exit has to come last because nothing in the program runs after it. Flushing comes after
  // the opening, which can still fail and leave the program running.
  EXPECT_EQ(hooks.copy_steps(), (std::vector<std::string>{"open " + saved.string(), "flush", "exit 0"}));
  EXPECT_EQ(hooks.opened_bytes, std::vector<std::string>{package});
  // The saved file is still there after the exit step, holding the same bytes the installer was
  // given.
  EXPECT_EQ(read_file_bytes(saved), package);
  // The package and its folder are accessible to the owner alone.
  EXPECT_EQ(permissions_of(saved), 0600U);
  EXPECT_EQ(permissions_of(updates_dir()), 0700U);
  EXPECT_EQ(server.requests_for("/pkg/velmoranth_0.2.0_amd64.deb"), 1U);
  // The last request is the package download, which asks for raw bytes where the feed request asks
  // for JSON.
  EXPECT_EQ(server.requests().back().headers.at("accept"), "application/octet-stream");
  EXPECT_EQ(log.messages("velmoranth_desktop_lib"), std::vector<std::string>{"업데이트 설치: 0.1.0 → 0.2.0"});
}

TEST_F(UpdateInstallTest, WithoutAPlainLengthSendsNoProgressAndStillInstalls) {
  const std::string package(3000, 'z');
  // Chunked framing carries no total, so no share can be worked out.
  ScriptedResponse chunked = ScriptedResponse::ok({});
  chunked.framing = ScriptedResponse::Framing::Chunked;
  chunked.body = {{package.substr(0, 1000), false}, {package.substr(1000), false}};
  // The end of the connection marks the end of this body. The length +3000 is not made of digits
  // alone, so it does not count as a total for progress.
  ScriptedResponse close_delimited = ScriptedResponse::ok(package);
  close_delimited.framing = ScriptedResponse::Framing::Close;
  close_delimited.headers.emplace_back("Content-Length", "+3000");
  for (const ScriptedResponse& response : {chunked, close_delimited}) {
    hooks.steps.clear();
    hooks.opened_bytes.clear();
    serve_package(response, package);
    EXPECT_EQ(install(settings()), "null");
    // Events are not cleared between the two responses, so this holds for both of them together.
    EXPECT_TRUE(hooks.copy_events().empty());
    EXPECT_EQ(hooks.opened_bytes, std::vector<std::string>{package});
    EXPECT_EQ(hooks.copy_steps().back(), "exit 0");
  }
}

TEST_F(UpdateInstallTest, FailedDownloadsInstallNothing) {
  const std::string package(2000, 'q');
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string reply;
  };
  ScriptedResponse not_found = ScriptedResponse::status_only(404);
  // The status decides: the body of a 500 answer must not be taken for a package.
  ScriptedResponse server_error = ScriptedResponse::ok("failure page");
  server_error.status = 500;
  // The connection ends after 1500 of 2000 bytes.
  ScriptedResponse cut = ScriptedResponse::ok(package);
  cut.cut_after = 1500;
  // 500 of the announced 2000 bytes arrive and the connection stays open, so the low speed limit
  // of one second set below ends it.
  ScriptedResponse stalled = ScriptedResponse::ok(package.substr(0, 500));
  stalled.headers.emplace_back("Content-Length", "2000");
  stalled.stall = true;
  // The chunks deliver 600 + 1400 = 2000 bytes while the header announces 1000. The size text in
  // the reply shows that the updater compares what arrives with the announced length.
  ScriptedResponse longer = ScriptedResponse::ok({});
  longer.framing = ScriptedResponse::Framing::Chunked;
  longer.headers.emplace_back("Content-Length", "1000");
  longer.body = {{package.substr(0, 600), false}, {package.substr(600), false}};
  // The first chunk fills the limit exactly and the single y goes one byte over. No length is
  // announced, so the excess shows only while receiving.
  ScriptedResponse over_limit = ScriptedResponse::ok({});
  over_limit.framing = ScriptedResponse::Framing::Chunked;
  over_limit.body = {{std::string(mebibyte, 'x'), false}, {"y", false}};
  // One byte above the limit according to the header, with 2000 bytes sent. The refusal must come
  // from the header, as waiting for the rest would give the connection text.
  ScriptedResponse announced_over_limit = ScriptedResponse::ok(package);
  announced_over_limit.headers.emplace_back("Content-Length", std::to_string(mebibyte + 1));
  announced_over_limit.cut_after = 2000;
  const Case cases[] = {
      {"404", not_found, std::string("rejected: ") + cannot_connect},
      {"500 with a body", server_error, std::string("rejected: ") + cannot_connect},
      {"cut short", cut, std::string("rejected: ") + cannot_connect},
      {"stalled", stalled, std::string("rejected: ") + cannot_connect},
      {"longer than announced", longer, "rejected: 업데이트 확인 실패: update package larger than announced"},
      {"over the maximum", over_limit, "rejected: 업데이트 확인 실패: update package larger than 1 MiB"},
      {"announced over the maximum", announced_over_limit,
       "rejected: 업데이트 확인 실패: update package larger than 1 MiB"},
  };
  UpdaterSettings limited = settings();
  // Lowered so that the size cases need little more than 1 MiB of data.
  limited.max_package_bytes = mebibyte;
  limited.http.low_speed_time = std::chrono::seconds(1);
  for (const auto& c : cases) {
    serve_package(c.response, package);
    EXPECT_EQ(install(limited), c.reply) << c.name;
    // No clearing is needed between these cases, because each one must leave nothing behind.
    expect_nothing_installed();
  }
}

TEST_F(UpdateInstallTest, OnlyAPackageThatPassesVerificationReachesTheInstaller) {
  const std::string package = "package of 0.2.0";
  // A second key pair in the same scratch folder, kept apart by its name. Its signatures are well
  // formed but do not belong to the key the updater expects.
  MinisignKeyPair other_keys(scratch.path(), "other");
  ASSERT_TRUE(other_keys.created());
  const std::string signature = sign_release(package, "0.2.0");
  const std::string comment_changed =
      with_minisign_line(signature, 2, "trusted comment: velmoranth 0.3.0 linux-x86_64-deb");
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string reply_start;
  };
  // The changed byte turns 0.2.0 into 0.2.1 in the package text, while the signature stays that of
  // the original. Both signature forms, over the package itself and over its hash, are accepted.
  const Case cases[] = {
      {"another key", package, other_keys.sign(package, false, "velmoranth 0.2.0 linux-x86_64-deb"),
       "rejected: 업데이트 확인 실패: update signature was made with key"},
      {"a changed byte", "package of 0.2.1", signature,
       "rejected: 업데이트 확인 실패: update signature does not match"},
      {"a changed trusted comment", package, comment_changed,
       "rejected: 업데이트 확인 실패: the trusted comment of the update signature does not match"},
      {"not base64", package, "@@@@", "rejected: 업데이트 확인 실패: update signature is not valid base64"},
      {"legacy signature", package, sign_release(package, "0.2.0", "linux-x86_64-deb", true), "null"},
      {"pre-hashed signature", package, signature, "null"},
  };
  for (const auto& c : cases) {
    forget_installations();
    server.serve("/pkg/p.deb", ScriptedResponse::ok(c.served));
    server.serve("/feed", ScriptedResponse::ok(feed_for("0.2.0", server.url("/pkg/p.deb"), c.signature)));
    const std::string reply = install(settings());
    // Compares the beginning only, since the message about another key continues after these
    // words.
    EXPECT_TRUE(reply.starts_with(c.reply_start)) << c.name << ": " << reply;
    expect_installed_only_if(c.reply_start == "null", package, c.name);
  }
}

// A signature proves only its bytes: without the binding, a feed could offer "9.9.9" and point at any older
// signed package, or at the signed package of another target.
TEST_F(UpdateInstallTest, TheSignaturesCommentMustNameTheOfferedVersionAndTheTargetItWasTakenFrom) {
  // The same bytes are signed in every case, so the comment is what makes the difference.
  const std::string package = "some signed package";
  const std::string refused = "rejected: 업데이트 확인 실패: update signature is for ";
  struct Case {
    const char* name;
    std::string offered;                // the feed's version
    std::optional<std::string> target;  // the "platforms" key; none for the top-level package
    std::string comment;                // the trusted comment it was signed with
    std::string reply;
  };
  // With a platforms key, the comment must name exactly that key: linux-x86_64-deb is refused
  // under linux-x86_64, though both names belong to this build. A top-level package has no key, so
  // either name will do, and its rejection lists both. The quoted comment appears as it was
  // signed, except that a byte that is not UTF-8 is shown as the replacement character.
  const Case cases[] = {
      {"the offered version and target", "0.2.0", "linux-x86_64-deb", "velmoranth 0.2.0 linux-x86_64-deb",
       "null"},
      {"the shorter target name", "0.2.0", "linux-x86_64", "velmoranth 0.2.0 linux-x86_64", "null"},
      {"a top-level package, either name", "0.2.0", std::nullopt, "velmoranth 0.2.0 linux-x86_64", "null"},
      {"another version", "0.2.0", "linux-x86_64-deb", "velmoranth 0.3.0 linux-x86_64-deb",
       refused + R"("velmoranth 0.3.0 linux-x86_64-deb", not for "velmoranth 0.2.0 linux-x86_64-deb")"},
      {"an older release offered as a newer one", "9.9.9", "linux-x86_64-deb",
       "velmoranth 0.0.9 linux-x86_64-deb",
       refused + R"("velmoranth 0.0.9 linux-x86_64-deb", not for "velmoranth 9.9.9 linux-x86_64-deb")"},
      {"another target", "0.2.0", "linux-x86_64-deb", "velmoranth 0.2.0 windows-x86_64-nsis",
       refused + R"("velmoranth 0.2.0 windows-x86_64-nsis", not for "velmoranth 0.2.0 linux-x86_64-deb")"},
      {"a target name of this build other than the key", "0.2.0", "linux-x86_64",
       "velmoranth 0.2.0 linux-x86_64-deb",
       refused + R"("velmoranth 0.2.0 linux-x86_64-deb", not for "velmoranth 0.2.0 linux-x86_64")"},
      {"a top-level package of another target", "0.2.0", std::nullopt, "velmoranth 0.2.0 windows-x86_64",
       refused + R"("velmoranth 0.2.0 windows-x86_64", not for "velmoranth 0.2.0 linux-x86_64-deb" or )"
                 R"("velmoranth 0.2.0 linux-x86_64")"},
      {"the tool's default comment", "0.2.0", "linux-x86_64-deb", "timestamp:1777000000\tfile:p.deb",
       refused + "\"timestamp:1777000000\tfile:p.deb\", not for \"velmoranth 0.2.0 linux-x86_64-deb\""},
      {"bytes that are not UTF-8", "0.2.0", "linux-x86_64-deb", "velmoranth 0.2.0 \xff",
       refused + "\"velmoranth 0.2.0 \uFFFD\", not for \"velmoranth 0.2.0 linux-x86_64-deb\""},
  };
  for (const auto& c : cases) {
    forget_installations();
    server.serve("/pkg/p.deb", ScriptedResponse::ok(package));
    // Signed afresh with the expected key, so both signatures are valid and a rejection can come
    // from the comment's content alone.
    const std::string signature = keys.sign(package, false, c.comment);
    // An empty signature would mean that signing failed, and the case would then be rejected for
    // the wrong reason.
    ASSERT_FALSE(signature.empty()) << c.name;
    server.serve("/feed", ScriptedResponse::ok(
                              feed_for(c.offered, server.url("/pkg/p.deb"), signature, "Fixes", c.target)));
    EXPECT_EQ(install(settings()), c.reply) << c.name;
    expect_installed_only_if(c.reply == "null", package, c.name);
  }
}

// A feed must not make the program ask local services for anything: plain HTTP to a loopback address is
// only for a feed configured that way, as in these tests.
TEST_F(UpdateInstallTest, AFeedOverHttpsCannotSendThePackageRequestToPlainHttp) {
  const std::string package = "package of 0.2.0";
  server.serve("/pkg/p.deb", ScriptedResponse::ok(package));
  UpdaterSettings secure = settings();
  // This address is not contacted. It serves as the origin of the offer below, and names under
  // .invalid do not resolve.
  secure.endpoints = {"https://updates.example.invalid/velmoranth/updates/latest.json"};
  auto updater = build_updater(secure);
  ASSERT_TRUE(updater.ok());
  // Built by hand instead of being read from a feed. The package is being served and its signature
  // is valid, so the address rule is the one thing that can refuse it.
  AvailableUpdate offered{.version = "0.2.0",
                          .current = "0.1.0",
                          .notes = std::nullopt,
                          .package = {server.url("/pkg/p.deb"), sign_release(package, "0.2.0")},
                          .package_targets = {"linux-x86_64-deb"},
                          .feed_url = secure.endpoints.front()};
  // The progress callback does nothing, as this test looks at the requests and the result.
  const auto refused = download_and_install(updater.value(), offered, [](std::uint64_t, auto) {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(update_error_message(refused.error()),
            "업데이트 확인 실패: update package address " + server.url("/pkg/p.deb") + " must use https");
  // The refusal comes before any request, not after a download that is then thrown away.
  EXPECT_EQ(server.requests_for("/pkg/p.deb"), 0U);
  expect_nothing_installed();

  // The same offer from the loopback feed is fetched and installed.
  offered.feed_url = server.url("/feed");
  // The updater still has its https endpoint; the offer's feed address alone has changed. The
  // decision therefore follows the feed the offer came from and not the configured endpoints.
  EXPECT_TRUE(download_and_install(updater.value(), offered, [](std::uint64_t, auto) {}).ok());
  EXPECT_EQ(hooks.opened_bytes, std::vector<std::string>{package});
}

TEST_F(UpdateInstallTest, APackageTheInstallerCannotOpenIsRemovedAndTheProgramStays) {
  serve_release("0.2.0", "package");
  // Makes the recorded opening step fail with this error.
  hooks.open_failure =
      velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::Other, "no handler for .deb");
  // The reply joins three parts: the general prefix, the step that failed and the installer's own
  // reason.
  EXPECT_EQ(install(settings()),
            "rejected: 업데이트 확인 실패: the update package cannot be opened: no handler for .deb");
  EXPECT_EQ(hooks.copy_steps().size(), 1U);  // the attempt to open, no flush and no exit
  // The package had to be saved before it could be opened, so the failure has to remove it again.
  EXPECT_TRUE(is_empty_or_missing(updates_dir()));
}

TEST_F(UpdateInstallTest, KeepsOnlyTheNewestPackageUnderANameFromItsAddress) {
  // Starts from a folder that already exists, is open to everyone and holds a package from an
  // earlier update.
  std::filesystem::create_directories(updates_dir());
  std::filesystem::permissions(updates_dir(), std::filesystem::perms::all);
  write_file_bytes(updates_dir() / "velmoranth_0.1.5_amd64.deb", "older package");
  // The address ends in a slash, so it yields no file name and the fallback name is used.
  serve_release("0.2.0", "package", "/pkg/");
  EXPECT_EQ(install(settings()), "null");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(updates_dir())) {
    names.push_back(entry.path().filename().string());
  }
  // A single entry shows that the older package was removed, and the order of the directory
  // listing does not matter.
  EXPECT_EQ(names, std::vector<std::string>{"velmoranth-update"});
  // The mode of an existing folder is tightened from 0777 to 0700, not just set when the folder is
  // created.
  EXPECT_EQ(permissions_of(updates_dir()), 0700U);
}

TEST_F(UpdateInstallTest, RejectsLikeTheCheckBeforeAnyDownload) {
  // The three parts fail one step later each time: without an endpoint, on connecting to the feed,
  // and on the package address in a valid feed.
  UpdaterSettings none = settings();
  none.endpoints.clear();
  EXPECT_EQ(install(none), "rejected: 이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)");
  UpdaterSettings closed = settings();
  closed.endpoints = {"http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/feed"};
  EXPECT_EQ(install(closed), std::string("rejected: ") + cannot_connect);
  // The signature is not a real one, but the address is refused before it is looked at.
  server.serve("/feed", ScriptedResponse::ok(feed_for("0.2.0", "http://localhost:1/p.deb", "s")));
  EXPECT_EQ(install(settings()),
            "rejected: 업데이트 확인 실패: update package address http://localhost:1/p.deb must use https");
  expect_nothing_installed();
}

}  // namespace
}  // namespace velmoranth_test
