// The placeholder asset table served by the real host under Xvfb: the module runs and the style applies,
// keys are exact, and the page's policy keeps images and fetches off the network while data: images load.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/app/desktop_session.hpp"
#include "util/json.hpp"

using namespace velmoranth_test;
namespace fs = std::filesystem;
namespace json = velmoranth_core::util::json;

namespace {

constexpr int kServerPort = 47613;

// PORT is replaced before the script is used. Image loads and the fetch resolve to "ok" or "err"
// and never reject, so one refused request cannot stop the rest from being reported. versionShown
// polls every 10 ms without a limit of its own; the deadline on the test's report_line ends the
// wait if no version appears. The results leave the page as a percent-encoded image address under
// /report/.
const char* kProbe = R"(
const server = "http://127.0.0.1:PORT";
const loads = (src) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve("ok");
  image.onerror = () => resolve("err");
  image.src = src;
});
const versionShown = () => new Promise((resolve) => {
  const check = () => document.documentElement.dataset.version ? resolve(document.documentElement.dataset.version) : setTimeout(check, 10);
  check();
});
const results = {
  module: document.documentElement.dataset.ready ?? "",
  "version through the bridge": await versionShown(),
  background: getComputedStyle(document.body).backgroundColor,
  icon: await loads("/assets/app-icon.png"),
  "wrong-case icon": await loads("/assets/APP-ICON.png"),
  "data image": await loads("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="),
  "remote image": await loads(server + "/image.png"),
  fetch: await fetch(server + "/fetch").then(() => "ok", () => "err"),
};
new Image().src = "/report/" + encodeURIComponent(JSON.stringify(results));
)";

}  // namespace

TEST(DesktopAssetTable, ThePlaceholderPageRunsAndItsPolicyKeepsRequestsOffTheNetwork) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the program runs in a network namespace of its own, which needs root";
  DesktopSession session;
  ASSERT_TRUE(session.ok());

  // A server in the program's namespace that logs every request it gets; curl shows it answers there.
  const auto server = session.launch("/usr/bin/python3", {"-m", "http.server", "--bind", "127.0.0.1",
                                                          std::to_string(kServerPort)});
  const std::string probe_url = "http://127.0.0.1:" + std::to_string(kServerPort) + "/reachable";
  bool reachable = false;
  // The server needs a moment before it listens, so curl is started afresh until one run ends with
  // 0. Without its fail option curl also ends with 0 on a 404, so /reachable does not have to
  // exist.
  for (const Deadline deadline = app_deadline(); !reachable && std::chrono::steady_clock::now() < deadline;) {
    const auto curl = session.launch("/usr/bin/curl", {"-s", "-o", "/dev/null", probe_url});
    reachable = curl->wait_exit(deadline) == 0;
  }
  ASSERT_TRUE(reachable);

  std::string probe = kProbe;
  // Replaces only the first PORT, four characters long; the script has just one, in the server
  // constant from which both remote addresses are built.
  probe.replace(probe.find("PORT"), 4, std::to_string(kServerPort));
  const fs::path probe_file = session.home() / "probe.js";
  std::ofstream(probe_file) << probe;
  const auto app = session.launch(VELMORANTH_TABLE_HOST, {}, {"VELMORANTH_TABLE_PROBE=" + probe_file.string()});
  const auto report = app->report_line(app_deadline());
  ASSERT_TRUE(report.has_value()) << "the probe reported nothing: " << (app->signal(SIGKILL), app->error_output());
  const std::string decoded = percent_decode(*report);
  const auto results = json::parse(decoded);
  ASSERT_TRUE(results.ok()) << *report;
  std::map<std::string, std::string> got;
  for (const auto& member : results->members()) got[member.name] = *json::as_text(member.value);
  // The two "err" results for the remote image and the fetch do not prove the policy by
  // themselves. The server has no image.png, and its answers carry no header that would let
  // another origin read them, so both would fail even if the requests got through. The server's
  // log, checked at the end, settles it.
  const std::map<std::string, std::string> expected{
      {"module", "1"},        {"version through the bridge", "v0.1.0"},
      {"background", "rgb(24, 26, 32)"}, {"icon", "ok"}, {"wrong-case icon", "err"},
      {"data image", "ok"},   {"remote image", "err"},           {"fetch", "err"},
  };
  EXPECT_EQ(got, expected);

  const auto main = session.x().window_titled(app->pid(), "Velmoranth");
  ASSERT_TRUE(main.has_value());
  ASSERT_TRUE(session.x().wait_until([&] { return session.x().viewable(*main); }, app_deadline()));
  session.x().screenshot(fs::path(VELMORANTH_SHOTS) / "placeholder-page.png");
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);

  // The server is ended before its output is read, so the log covers the page's whole run.
  // Python's http.server writes its request lines to standard error.
  server->signal(SIGTERM);
  ASSERT_TRUE(server->wait_exit(app_deadline()).has_value());
  const std::string log = server->error_output();
  // The line from curl shows that requests do get logged; without it, the absence of the other two
  // would mean nothing.
  EXPECT_NE(log.find("GET /reachable"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /image.png"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /fetch"), std::string::npos) << log;
}
