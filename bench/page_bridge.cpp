// The page bridge's cost, with a real web engine page on a private Xvfb: a full-history snapshot event
// (about 700 KB of JSON) from EventBus::emit to the end of the page's handler, which parses it, next to
// JSON.parse of the same text in the same page; and the round trip of a call that the host answers at once.
// A ratio of the event to the parse above 5 asks for a leaner transport. For reference, the same event also
// goes as a web channel signal, the route events took before they were run as scripts in the page.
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
#include <QObject>
#include <QWebChannel>
#include <QWebEnginePage>

#include "bench_snapshot_state.hpp"
#include "engine/snapshot_json.hpp"
#include "host/bridge/page_fixture.hpp"
#include "host/page_event_bus.hpp"
#include "host/url_schemes.hpp"
#include "support/x_session.hpp"

namespace {

namespace host = velmoranth_desktop_lib::host;
namespace engine = velmoranth_core::engine;

constexpr int event_runs = 30;
constexpr int parse_runs = 30;
constexpr int call_runs = 300;

// The reference route: a web channel signal carrying the event's name and payload text.
class ChannelEvents final : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void event(const QString& name, const QString& payload_json);
};

const char* const bench_page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.arrivals = [];
const arrive = (name, payload) => {
  window.lastPayload = payload;
  JSON.parse(payload);
  window.arrivals.push(performance.timeOrigin + performance.now());
};
window.__velmoranthEvents.connect(arrive);
new QWebChannel(qt.webChannelTransport, (channel) => {
  const bridge = channel.objects.bridge;
  if (channel.objects.reference) {
    channel.objects.reference.event.connect(arrive);
    window.referenceReady = true;
  }
  let nextId = 1;
  const pending = new Map();
  bridge.reply.connect((id, ok, value) => { const settle = pending.get(id); pending.delete(id); settle(JSON.parse(value)); });
  window.call = (command) => new Promise((resolve) => { const id = nextId++; pending.set(id, resolve); bridge.invoke(id, command, "{}"); });
  window.bridge = bridge;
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

QVariant page_value(QWebEnginePage* page, const QString& script) {
  std::optional<QVariant> value = velmoranth_test::run_js(page, script);
  if (!value) throw std::runtime_error("the page did not answer");
  return *value;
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

  velmoranth_test::PageProfile pages;
  pages.serve("/index.html", bench_page);
  auto window = pages.window(
      "main", [](velmoranth_desktop_lib::commands::CommandCall call) { call.reply.succeed("null"); });
  window->show();
  host::PageEventBus bus;
  bus.add_page(&window->bridge());
  // The channel announces its objects when the page connects: the reference joins before a reload.
  ChannelEvents reference;
  window->page()->webChannel()->registerObject(QStringLiteral("reference"), &reference);
  window->page()->triggerAction(QWebEnginePage::Reload);
  if (!velmoranth_test::wait_until(
          [&] { return page_value(window->page(), "window.referenceReady === true").toBool(); }))
    throw std::runtime_error("the page did not come back");

  std::vector<double> event_ms;
  std::vector<double> host_ms;
  std::vector<double> channel_ms;
  std::vector<double> channel_host_ms;
  int arrivals = 0;
  // Sends one event by `send` and waits for it; the time from the send to the handler's end, and the
  // host's share, are appended.
  const auto measure = [&](auto send, std::vector<double>& total, std::vector<double>& in_host) {
    const double sent = wall_ms();
    // On the main thread both routes send at once: this is the host's whole share.
    send();
    in_host.push_back(wall_ms() - sent);
    const int index = arrivals++;
    const auto arrived = [&] { return page_value(window->page(), "window.arrivals.length").toInt() > index; };
    if (!velmoranth_test::wait_until(arrived)) throw std::runtime_error("the event never arrived");
    total.push_back(page_value(window->page(), QString("window.arrivals[%1]").arg(index)).toDouble() - sent);
  };
  for (int run = 0; run < event_runs; ++run) {
    measure([&] { bus.emit("snapshot", snapshot); }, event_ms, host_ms);
    measure([&] { Q_EMIT reference.event(QStringLiteral("snapshot"), QString::fromStdString(snapshot)); },
            channel_ms, channel_host_ms);
  }
  const double parse_ms =
      page_value(window->page(), QString("window.measureParse(%1)").arg(parse_runs)).toDouble();
  page_value(window->page(), QString("window.measureCalls(%1); true").arg(call_runs));
  if (!velmoranth_test::wait_until(
          [&] { return page_value(window->page(), "window.callMedian !== undefined").toBool(); }))
    throw std::runtime_error("the calls never ended");
  const double call_ms = page_value(window->page(), "window.callMedian").toDouble();

  const double event_median = median(event_ms);
  const double channel_median = median(channel_ms);
  std::printf("page bridge, a %zu-byte snapshot event (medians of %d):\n", snapshot.size(), event_runs);
  std::printf("  emit to the page's handler, parse included  %8.3f ms\n", event_median);
  std::printf("  of which in the host, until the script sent %8.3f ms\n", median(host_ms));
  std::printf("  JSON.parse of the same text in the page     %8.3f ms\n", parse_ms);
  std::printf("  ratio                                       %8.2f (above 5 asks for a leaner transport)\n",
              event_median / parse_ms);
  std::printf("  reference: as a web channel signal          %8.3f ms (host %.3f ms), ratio %.2f\n",
              channel_median, median(channel_host_ms), channel_median / parse_ms);
  std::printf("invoke round trip, answered at once (median of %d)  %8.3f ms\n", call_runs, call_ms);
  return 0;
}

#include "page_bridge.moc"
