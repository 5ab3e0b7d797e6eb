// The application's pages stay on the embedded origin, and nothing off it reaches the bridge: navigation
// elsewhere, new windows, downloads and permissions are refused, and a page of another origin neither calls
// nor hears the host. The requests that would leave go to a recording server on 127.0.0.1.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "host/bridge/app_web_page.hpp"
#include "host/bridge/page_event_bus.hpp"
#include "host/bridge/page_fixture.hpp"
#include "updater/loopback_http_server.hpp"

using namespace velmoranth_test;
using velmoranth_desktop_lib::commands::CommandCall;
namespace host = velmoranth_desktop_lib::host;

namespace {

QString js_text(const std::string& text) { return QString::fromStdString("\"" + text + "\""); }

}  // namespace

TEST(PageRefusals, NavigationNewWindowsAndDownloadsNeverLeaveTheEmbeddedOrigin) {
  LoopbackHttpServer server;
  for (const char* target : {"/page", "/frame", "/popup", "/link", "/file.bin"}) {
    server.serve(target, ScriptedResponse::ok("<p>elsewhere</p>", "text/html"));
  }
  PageProfile pages;
  pages.serve("/other.html", bridge_page_html);
  std::vector<QWebEngineDownloadRequest::DownloadState> downloads;
  QObject::connect(pages.profile(), &QWebEngineProfile::downloadRequested,
                   [&](QWebEngineDownloadRequest* download) { downloads.push_back(download->state()); });
  auto window = pages.window("main", [](CommandCall) {});
  QWebEnginePage* page = window->page();

  // A frame of another origin, a new window, a link with a target and a download.
  ASSERT_TRUE(run_js(page,
                     "const frame = document.createElement('iframe');"
                     "frame.src = " +
                         js_text(server.url("/frame")) +
                         ";"
                         "document.body.append(frame);"
                         "window.open(" +
                         js_text(server.url("/popup")) +
                         ");"
                         "const link = document.createElement('a');"
                         "link.href = " +
                         js_text(server.url("/link")) +
                         "; link.target = '_blank';"
                         "document.body.append(link); link.click();"
                         "const download = document.createElement('a');"
                         "download.href = 'app://localhost/other.html'; download.download = 'x.html';"
                         "document.body.append(download); download.click(); true"));
  ASSERT_TRUE(wait_until([&] { return !downloads.empty(); }));
  EXPECT_EQ(downloads, std::vector{QWebEngineDownloadRequest::DownloadCancelled});

  // The main frame tries to leave; afterwards it still answers from the embedded origin.
  ASSERT_TRUE(run_js(page, "location.href = " + js_text(server.url("/page")) + "; true"));
  ASSERT_TRUE(run_js(page, "location.href = 'app://localhost/other.html'; true"));
  ASSERT_TRUE(wait_until([&] { return page->url().toString() == "app://localhost/other.html"; }));
  EXPECT_EQ(wait_js_text(page, "window.bridge ? 'ready' : null"), "ready");
  for (const RecordedRequest& request : server.requests())
    ADD_FAILURE() << "reached the server: " << request.target;
}

TEST(PageRefusals, APermissionRequestIsDenied) {
  PageProfile pages;
  auto window = pages.window("main", [](CommandCall) {});
  EXPECT_EQ(wait_js_text(window->page(),
                         "if (!window.asked) { window.asked = true;"
                         "  Notification.requestPermission().then((answer) => { window.notice = answer; }); }"
                         "window.notice ?? null"),
            "denied");
}

TEST(PageRefusals, APageOfAnotherOriginNeitherCallsNorHearsTheHost) {
  LoopbackHttpServer server;
  server.serve("/foreign.html", ScriptedResponse::ok(bridge_page_html, "text/html; charset=utf-8"));
  PageProfile pages;
  // A page without the refusals, as if a foreign page had got past them: the bridge itself must still
  // turn it away.
  QWebEnginePage page(pages.profile());
  std::vector<std::string> handled;
  host::PageBridge* bridge =
      host::install_bridge(&page, "main", [&](CommandCall call) { handled.push_back(call.name); });
  host::PageEventBus bus;
  bus.add_page(bridge);
  page.setUrl(QUrl(QString::fromStdString(server.url("/foreign.html"))));
  ASSERT_EQ(wait_js_text(&page, "window.bridge ? 'ready' : null"), "ready");

  bus.emit("snapshot", "{}");
  // The channel answers a method call once the host has taken it, after what it sent before.
  EXPECT_EQ(
      wait_js_text(&page,
                   "if (!window.sent) { window.sent = true;"
                   "  window.bridge.invoke(1, 'export_logs', '{}', () => { window.taken = 'taken'; }); }"
                   "window.taken ?? null"),
      "taken");
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(run_js(&page, "JSON.stringify([window.calls, window.events])")->toString().toStdString(),
            "[{},[]]");
}
