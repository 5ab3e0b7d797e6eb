// Calls and events across the bridge of real pages: every call is answered exactly once, whoever answers
// it and from whatever thread, and every event reaches every page in the order emitted, a hidden window's
// page as the snapshots it would otherwise be sent one by one leave it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <QFont>
#include <QFontInfo>
#include <QWebEnginePage>

#include "host/bridge/page_event_bus.hpp"
#include "host/bridge/page_fixture.hpp"
#include "host/calls/call_router.hpp"
#include "host/windows/qt_windows.hpp"
#include "util/json.hpp"

using namespace velmoranth_test;
using velmoranth_desktop_lib::commands::CommandCall;
namespace host = velmoranth_desktop_lib::host;

namespace {

// The application's handler of these tests: "echo" answers at once with the call's window and arguments,
// "later" from a thread of its own, "drop" never.
struct Handler {
  std::vector<std::string> seen;
  std::vector<std::thread> workers;

  ~Handler() {
    for (auto& worker : workers) worker.join();
  }

  void operator()(CommandCall call) {
    const std::string args = std::get<std::string>(call.args);
    seen.push_back(call.window + " " + call.name + " " + args);
    if (call.name == "echo") {
      call.reply.succeed("{\"window\":\"" + call.window + "\",\"args\":" + args + "}");
    } else if (call.name == "later") {
      workers.emplace_back([reply = call.reply] { reply.fail("늦은 실패"); });
    }
  }
};

// A shown main window and a hidden quick window on one bus, the quick page's snapshots held while its
// window is hidden and the main page's too when `main_holds`; `emit_all` returns once the bus has handed
// every event out.
struct TwoPages {
  TwoPages(PageProfile& pages, bool main_holds)
      : main(pages.window("main", [](CommandCall) {})), quick(pages.window("quick", [](CommandCall) {})) {
    main->show_window();
    bus.add_page(&main->bridge(), main_holds ? main.get() : nullptr);
    bus.add_page(&quick->bridge(), quick.get());
    bus.listen([this](std::string_view, const std::string&) { ++heard; });
  }

  void emit_all(const std::vector<std::pair<std::string, std::string>>& events) {
    const std::size_t until = heard + events.size();
    for (const auto& [name, payload] : events) bus.emit(name, payload);
    ASSERT_TRUE(wait_until([&] { return heard == until; }));
  }

  std::unique_ptr<host::WebWindow> main;
  std::unique_ptr<host::WebWindow> quick;
  host::PageEventBus bus;
  std::size_t heard = 0;
};

}  // namespace

TEST(PageBridge, EachCallIsAnsweredOnceWhetherAtOnceFromAWorkerOrNever) {
  PageProfile pages;
  Handler handler;
  auto window = pages.window("main", [&](CommandCall call) { handler(std::move(call)); });
  QWebEnginePage* page = window->page();

  EXPECT_EQ(page_call(page, 1, R"(1, "echo", '{"id":"가"}')"), R"(ok {"window":"main","args":{"id":"가"}})");
  EXPECT_EQ(page_call(page, 2, R"(2, "later", "{}")"), "error 늦은 실패");
  EXPECT_EQ(page_call(page, 3, R"(3, "drop", "{}")"), "error command drop ended without a reply");
  EXPECT_EQ(handler.seen,
            (std::vector<std::string>{"main echo {\"id\":\"가\"}", "main later {}", "main drop {}"}));
}

TEST(PageBridge, MalformedCallsAreRejectedWithATextAndNeverReachTheHandler) {
  PageProfile pages;
  Handler handler;
  auto window = pages.window("main", [&](CommandCall call) { handler(std::move(call)); });
  QWebEnginePage* page = window->page();

  struct Case {
    const char* arguments;
    const char* id;
    const char* reply;
  };
  const Case cases[] = {
      {R"("x", "echo", "{}")", "'x'", "error invalid call: the id is not a number"},
      {R"(null, "echo", "{}")", "null", "error invalid call: the id is not a number"},
      {R"(4, 17, "{}")", "4", "error invalid call: the command name is not a text"},
      {R"(5, "echo", {a: 1})", "5", "error invalid call of echo: the arguments are not a JSON text"},
      {R"(6, "echo", null)", "6", "error invalid call of echo: the arguments are not a JSON text"},
      {R"(7, "echo", "x".repeat(32 * 1024 * 1024 + 1))", "7",
       "error invalid call of echo: the arguments pass 32 MiB"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(run_js(page, QString("window.bridge.invoke(%1); true").arg(c.arguments))) << c.arguments;
    EXPECT_EQ(page_reply(page, c.id), c.reply) << c.arguments;
  }
  // At the limit itself the call goes through.
  EXPECT_EQ(page_call(page, 8, R"(8, "drop", "x".repeat(32 * 1024 * 1024))"),
            "error command drop ended without a reply");
  EXPECT_EQ(handler.seen.size(), 1u);
}

TEST(PageBridge, ApplicationCommandsWaitForTheInstalledHandler) {
  PageProfile pages;
  host::QtWindowService windows;
  const velmoranth_core::util::Result<velmoranth_desktop_lib::autostart::AutostartManager> no_autostart =
      velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::NotFound, "no autostart here");
  const host::PluginServices services{windows, no_autostart};
  std::function<void(CommandCall)> installed;
  auto window = pages.window(
      "quick", [&](CommandCall call) { host::route_page_call(services, installed, std::move(call)); });

  EXPECT_EQ(page_call(window->page(), 1, R"(1, "snapshot", "{}")"),
            "error command snapshot cannot run: the application's commands are not ready");
  Handler handler;
  installed = [&](CommandCall call) { handler(std::move(call)); };
  EXPECT_EQ(page_call(window->page(), 2, R"(2, "echo", "{}")"), R"(ok {"window":"quick","args":{}})");
}

TEST(PageEventBus, EventsReachEveryPageAndListenerInTheOrderEmittedFromAnyThread) {
  PageProfile pages;
  auto main = pages.window("main", [](CommandCall) {});
  auto quick = pages.window("quick", [](CommandCall) {});
  host::PageEventBus bus;
  bus.add_page(&main->bridge());
  bus.add_page(&quick->bridge());
  std::vector<std::string> heard;
  bus.listen([&](std::string_view name, const std::string& payload) {
    heard.push_back(std::string(name) + payload);
  });

  bus.emit("snapshot", R"({"n":1})");
  std::thread worker([&] {
    bus.emit("notice", R"({"type":"error","message":"한글"})");
    bus.emit("quick-open", "null");
  });
  worker.join();

  const std::string expected =
      R"([["snapshot","{\"n\":1}"],["notice","{\"type\":\"error\",\"message\":\"한글\"}"],["quick-open","null"]])";
  for (auto* window : {main.get(), quick.get()}) {
    EXPECT_EQ(wait_js_text(window->page(), "window.events.length < 3 ? null : JSON.stringify(window.events)"),
              expected)
        << window->label();
  }
  EXPECT_EQ(heard,
            (std::vector<std::string>{R"(snapshot{"n":1})", R"(notice{"type":"error","message":"한글"})",
                                      "quick-opennull"}));
}

// A notice is said once: one emitted before a page has loaded (a failure found at the start) reaches it
// when the load has ended, the newest ones in the order emitted, and before the snapshot that came with them.
TEST(PageEventBus, NoticesEmittedBeforeAPageHasLoadedReachItOnceItHas) {
  PageProfile pages;
  auto main = pages.unloaded_window("main", [](CommandCall) {});
  host::PageEventBus bus;
  bus.add_page(&main->bridge());
  std::size_t heard = 0;
  bus.listen([&](std::string_view, const std::string&) { ++heard; });
  const auto emit_all = [&](const std::vector<std::pair<std::string, std::string>>& events) {
    const std::size_t until = heard + events.size();
    for (const auto& [name, payload] : events) bus.emit(name, payload);
    ASSERT_TRUE(wait_until([&] { return heard == until; }));
  };
  const auto names = [&](std::size_t count) {
    return wait_js_text(main->page(), QString("window.events.length < %1 ? null : "
                                              "window.events.map((event) => event[1]).join(' ')")
                                          .arg(count));
  };

  std::vector<std::pair<std::string, std::string>> early;
  for (std::size_t n = 1; n <= host::held_notice_count + 2; ++n)
    early.emplace_back("notice", std::to_string(n));
  early.emplace_back("snapshot", R"({"history":[]})");
  ASSERT_NO_FATAL_FAILURE(emit_all(early));
  main->load_page();
  ASSERT_EQ(wait_js_text(main->page(), "window.bridge ? 'ready' : null"), "ready");
  ASSERT_NO_FATAL_FAILURE(emit_all({{"notice", "19"}}));
  std::string expected;
  for (std::size_t n = 3; n <= host::held_notice_count + 2; ++n) expected += std::to_string(n) + " ";
  expected += R"({"history":[]} 19)";
  EXPECT_EQ(names(host::held_notice_count + 2), expected);
}

// A hidden window's page is given, once shown or before its next other event, the snapshots that leave
// it as every one would have: the last with the history and the latest after it. A visible page gets each.
TEST(PageEventBus, AHiddenWindowsSnapshotsWaitForItsShowingOrItsNextOtherEvent) {
  PageProfile pages;
  TwoPages two(pages, true);
  auto& main = two.main;
  auto& quick = two.quick;
  const auto events_of = [](host::WebWindow& window, std::size_t count) {
    return wait_js_text(
        window.page(),
        QString("window.events.length < %1 ? null : JSON.stringify(window.events)").arg(count));
  };

  two.emit_all(
      {{"snapshot", R"({"history":[1],"n":1})"}, {"snapshot", R"({"n":2})"}, {"snapshot", R"({"n":3})"}});
  // Scripts run in the order sent: a later one sees whatever an event would have done.
  EXPECT_EQ(run_js(quick->page(), "JSON.stringify(window.events)")->toString().toStdString(), "[]");
  quick->show_window();
  two.emit_all({{"quick-open", "1"}});
  EXPECT_EQ(events_of(*quick, 3),
            R"([["snapshot","{\"history\":[1],\"n\":1}"],["snapshot","{\"n\":3}"],["quick-open","1"]])");

  quick->hide();
  ASSERT_TRUE(run_js(quick->page(), "window.events = []; true"));
  two.emit_all({{"snapshot", R"({"n":4})"},
                {"snapshot", R"({"history":[5],"n":5})"},
                {"snapshot", R"({"n":6,"history":null})"},
                {"notice", "{}"},
                {"snapshot", R"({"n":7})"}});
  EXPECT_EQ(
      events_of(*quick, 3),
      R"([["snapshot","{\"history\":[5],\"n\":5}"],["snapshot","{\"n\":6,\"history\":null}"],["notice","{}"]])");
  quick->show_window();
  EXPECT_EQ(events_of(*quick, 4),
            R"([["snapshot","{\"history\":[5],\"n\":5}"],["snapshot","{\"n\":6,\"history\":null}"],)"
            R"(["notice","{}"],["snapshot","{\"n\":7}"]])");

  EXPECT_EQ(run_js(main->page(),
                   "window.events.map((event) => event[0] === 'snapshot' ? JSON.parse(event[1]).n : "
                   "event[0]).join(' ')")
                ->toString()
                .toStdString(),
            "1 2 3 quick-open 4 5 6 notice 7");
}

// Snapshots without the history leave a page with the list it got last. A page that loads again has none:
// before its next event it is given the last snapshot with the history and the latest one, once, shown
// at once or, hidden, at its showing.
TEST(PageEventBus, APageThatReloadsGetsTheLastHistoryBeforeItsNextEvent) {
  PageProfile pages;
  pages.serve("/index.html", R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.events = [];
window.kept = null;
window.__velmoranthEvents.connect((name, payload) => {
  window.events.push(name === 'snapshot' ? JSON.parse(payload).n : name);
  if (name === 'snapshot' && Array.isArray(JSON.parse(payload).history)) window.kept = JSON.parse(payload).history;
});
new QWebChannel(qt.webChannelTransport, (channel) => { window.bridge = channel.objects.bridge; });
</script></head><body></body></html>)");
  TwoPages two(pages, false);
  auto& main = two.main;
  auto& quick = two.quick;
  const auto seen = [](host::WebWindow& window, std::size_t count) {
    return wait_js_text(window.page(), QString("window.events.length < %1 ? null : "
                                               "JSON.stringify({events: window.events, kept: window.kept})")
                                           .arg(count));
  };
  const auto reload = [](host::WebWindow& window) {
    ASSERT_TRUE(run_js(window.page(), "window.before = true"));
    window.page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_EQ(wait_js_text(window.page(), "window.bridge && !window.before ? 'loaded' : null"), "loaded");
  };

  two.emit_all({{"snapshot", R"({"history":["a"],"n":1})"}, {"snapshot", R"({"n":2})"}});
  EXPECT_EQ(seen(*main, 2), R"({"events":[1,2],"kept":["a"]})");

  ASSERT_NO_FATAL_FAILURE(reload(*main));
  two.emit_all({{"snapshot", R"({"n":3})"}, {"snapshot", R"({"n":4})"}});
  EXPECT_EQ(seen(*main, 3), R"({"events":[1,3,4],"kept":["a"]})");

  ASSERT_NO_FATAL_FAILURE(reload(*main));
  two.emit_all({{"notice", "{}"}, {"snapshot", R"({"history":["b"],"n":5})"}, {"snapshot", R"({"n":6})"}});
  EXPECT_EQ(seen(*main, 5), R"({"events":[1,4,"notice",5,6],"kept":["b"]})");

  ASSERT_NO_FATAL_FAILURE(reload(*quick));
  two.emit_all({{"snapshot", R"({"n":7})"}});
  EXPECT_EQ(run_js(quick->page(), "window.events.length")->toInt(), 0);
  quick->show_window();
  EXPECT_EQ(seen(*quick, 2), R"({"events":[5,7],"kept":["b"]})");
}

// Events reach the page as the text of a script; no name or payload may end its string early.
TEST(PageEventBus, HostileTextsArriveExactlyAsSentAndRunNothing) {
  PageProfile pages;
  auto window = pages.window("main", [](CommandCall) {});
  host::PageEventBus bus;
  bus.add_page(&window->bridge());
  ASSERT_TRUE(
      run_js(window->page(), "window.ran = []; window.alert = (text) => window.ran.push(text); true"));

  std::vector<std::string> texts = {
      R"({"text":"say \"hi\" to C:\\temp\\"})",
      "\"\xE2\x80\xA8 and \xE2\x80\xA9\"",
      R"("</script><script>alert(1)</script>")",
      R"("); alert(1); (")",
      R"(\"); alert(1); (\")",
      "'); alert(1); (' `${alert(1)}`",
      "line\nbreak\r\ttab\x01 \\u0022",
      // Malformed UTF-8 arrives as the host's decoding of it; a byte order mark stays.
      "\xEF\xBB\xBF\"cut \xE2\x80' \xC3\\ \xFF\xFE \xF0\x9F\x98\x80 \xED\xA0\x80 \xE2\x80",
  };
  // Long enough that the escapes are counted a block at a time, over several sums, at every offset.
  std::string long_text;
  for (int i = 0; i < 9000; ++i) long_text += "'\\\n\r\xE2\x80\xA8\xE2\x80\xA9" + std::string(i % 11, 'a');
  texts.push_back(long_text);
  for (const std::string& text : texts) bus.emit(text, text);

  ASSERT_EQ(
      wait_js_text(window->page(), QString("window.events.length < %1 ? null : 'all'").arg(texts.size())),
      "all");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const QString sent = QString::fromStdString(texts[i]);
    EXPECT_EQ(run_js(window->page(), QString("window.events[%1][0]").arg(i))->toString(), sent) << texts[i];
    EXPECT_EQ(run_js(window->page(), QString("window.events[%1][1]").arg(i))->toString(), sent) << texts[i];
  }
  EXPECT_EQ(run_js(window->page(), "JSON.stringify(window.ran)")->toString().toStdString(), "[]");
}

TEST(PageBridge, EachPageKnowsItsWindowBeforeItsOwnScriptsRun) {
  PageProfile pages;
  pages.serve("/index.html", std::string(bridge_page_html) + R"(<script>
      const {fontFamilies, hangulFace, ...rest} = window.__velmoranth;
      window.seenFirst = JSON.stringify(rest);
      window.seenFamilies = fontFamilies;
    </script>)");
  auto main = pages.window("main", [](CommandCall) {});
  auto quick = pages.window("quick", [](CommandCall) {});
  EXPECT_EQ(wait_js_text(main->page(), "window.seenFirst"),
            R"({"label":"main","assetBase":"asset://localhost/"})");
  EXPECT_EQ(wait_js_text(quick->page(), "window.seenFirst"),
            R"({"label":"quick","assetBase":"asset://localhost/"})");
  // The installed families, by the names the engine matches: the one Qt draws its own default text
  // with among them, each once and without the foundry Qt adds to a family that several foundries make.
  std::string default_family;
  velmoranth_core::util::json::append_escaped(default_family, QFontInfo(QFont()).family().toStdString());
  EXPECT_EQ(
      wait_js_text(main->page(), QString::fromStdString(R"(const families = window.seenFamilies;
      [Object.isFrozen(families), families.includes()" + default_family +
                                                        R"(), new Set(families).size === families.length,
       families.some((name) => typeof name !== "string" || name.includes("["))].join(" "))")),
      "true true true false");
  EXPECT_EQ(wait_js_text(main->page(), R"(window.__velmoranth.label = "quick";
      String(Object.isFrozen(window.__velmoranth)) + " " + window.__velmoranth.label)"),
            "true main");
}
