// The page bridge's cost, with a real web engine page on a private Xvfb: a full-history snapshot event
// (about 700 KB of JSON) from EventBus::emit to the end of the page's handler, which parses it, next to
// JSON.parse of the same text in the same page; and the round trip of a call that the host answers at once.
// A ratio of the event to the parse above 5 asks for a leaner transport.
//
// The event's arrival is stamped in the page (performance.timeOrigin + performance.now()) and compared with
// the wall clock at emit; both read the system's clock on one machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "bench_snapshot_state.hpp"
#include "engine/snapshot_json.hpp"
#include "host/page_event_bus.hpp"
#include "host/url_schemes.hpp"
#include "host/web_window.hpp"
#include "support/x_session.hpp"

namespace {

namespace host = velmoranth_desktop_lib::host;
namespace engine = velmoranth_core::engine;

constexpr int event_runs = 30;
constexpr int parse_runs = 30;
constexpr int call_runs = 300;

const char* const bench_page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.arrivals = [];
new QWebChannel(qt.webChannelTransport, (channel) => {
  const bridge = channel.objects.bridge;
  let nextId = 1;
  const pending = new Map();
  bridge.reply.connect((id, ok, value) => { const settle = pending.get(id); pending.delete(id); settle(JSON.parse(value)); });
  bridge.event.connect((name, payload) => {
    window.lastPayload = payload;
    JSON.parse(payload);
    window.arrivals.push(performance.timeOrigin + performance.now());
  });
  window.call = (command) => new Promise((resolve) => { const id = nextId++; pending.set(id, resolve); bridge.invoke(id, command, "{}"); });
  window.ready = true;
});
function median(values) { const sorted = [...values].sort((a, b) => a - b); return sorted[Math.floor(sorted.length / 2)]; }
window.measureParse = (runs) => {
  const times = [];
  for (let i = 0; i < runs; ++i) { const start = performance.now(); JSON.parse(window.lastPayload); times.push(performance.now() - start); }
  return median(times);
};
window.measureCalls = async (runs) => {
  const times = [];
  for (let i = 0; i < runs; ++i) { const start = performance.now(); await window.call("ping"); times.push(performance.now() - start); }
  window.callMedian = median(times);
};
</script></head><body></body></html>)";

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

QVariant run_js(QWebEnginePage* page, const QString& script) {
  std::optional<QVariant> answer;
  page->runJavaScript(script, [&](const QVariant& value) { answer = value; });
  if (!wait_until([&] { return answer.has_value(); })) throw std::runtime_error("the page did not answer");
  return *answer;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  velmoranth_test::Xvfb display("1280x800x24");
  ::setenv("DISPLAY", display.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
  host::register_url_schemes();
  QApplication application(argc, argv);

  const std::string snapshot = engine::serialize_snapshot(
      engine::snapshot_from_state(velmoranth_bench::full_state(), velmoranth_bench::surroundings(), true));

  auto* profile = new QWebEngineProfile(&application);
  profile->installUrlSchemeHandler(
      "app", new host::AppSchemeHandler(
                 [](std::string_view path) -> std::optional<velmoranth_desktop_lib::AppPage> {
                   if (path != "/index.html") return std::nullopt;
                   return velmoranth_desktop_lib::AppPage{"text/html; charset=utf-8", bench_page};
                 },
                 profile));
  velmoranth_desktop_lib::config::WindowConfig config;
  config.label = "main";
  config.url = "index.html";
  host::WebWindow window(
      config, profile, [](std::string_view) {},
      [](velmoranth_desktop_lib::commands::CommandCall call) { call.reply.succeed("null"); });
  window.show();
  host::PageEventBus bus;
  bus.add_page(&window.bridge());
  if (!wait_until([&] { return run_js(window.page(), "window.ready === true").toBool(); }))
    throw std::runtime_error("the page never connected");

  std::vector<double> event_ms;
  for (int run = 0; run < event_runs; ++run) {
    const double sent = wall_ms();
    bus.emit("snapshot", snapshot);
    const auto arrived = [&] { return run_js(window.page(), "window.arrivals.length").toInt() > run; };
    if (!wait_until(arrived)) throw std::runtime_error("the event never arrived");
    event_ms.push_back(run_js(window.page(), QString("window.arrivals[%1]").arg(run)).toDouble() - sent);
  }
  const double parse_ms =
      run_js(window.page(), QString("window.measureParse(%1)").arg(parse_runs)).toDouble();
  run_js(window.page(), QString("window.measureCalls(%1); true").arg(call_runs));
  if (!wait_until([&] { return run_js(window.page(), "window.callMedian !== undefined").toBool(); }))
    throw std::runtime_error("the calls never ended");
  const double call_ms = run_js(window.page(), "window.callMedian").toDouble();

  const double event_median = median(event_ms);
  std::printf("page bridge, a %zu-byte snapshot event (medians of %d):\n", snapshot.size(), event_runs);
  std::printf("  emit to the page's handler, parse included  %8.3f ms\n", event_median);
  std::printf("  JSON.parse of the same text in the page     %8.3f ms\n", parse_ms);
  std::printf("  ratio                                       %8.2f (above 5 asks for a leaner transport)\n",
              event_median / parse_ms);
  std::printf("invoke round trip, answered at once (median of %d)  %8.3f ms\n", call_runs, call_ms);
  return 0;
}
