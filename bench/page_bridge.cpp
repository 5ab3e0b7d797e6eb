// The page bridge's cost, with a real web engine page on a private Xvfb: a full-history snapshot event
// (about 650 KB of JSON) from EventBus::emit to the end of the page's handler, which parses it and keeps
// its history as the page's store does, against JSON.parse of the same text in the same page, run by run;
// a snapshot event of the same state without the history, which the engine sends when the history did not
// change and the page takes with the history it kept; and the round trip of a call that the host answers
// at once. The targets: the full event at most 5 times the parse and at most 5 ms of it on the host's main
// thread, the event without the history at most 1 ms. For reference, the full event also goes as a web
// channel signal, the route events took before they were run as scripts in the page. As in the program, a
// second page sits in a hidden window; the host's CPU time per event is also taken with it, once sent each
// event and once holding them. The load average is printed before and after: the figures mean little on a
// machine busy with other work.
//
// The event's arrival is stamped in the page (performance.timeOrigin + performance.now()) and compared with
// the wall clock at emit; both read the system's clock on one machine, the page's in steps of 0.1 ms, a
// small share of an event. One parse is a few such steps, so each run times many parses in a row and takes
// their mean. Events and parses alternate, which of the two goes first changing from run to run, so that
// neither always finds the page as the other left it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QObject>
#include <QWebChannel>
#include <QWebEnginePage>

#include "bench_snapshot_state.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "host/bridge/page_event_bus.hpp"
#include "host/bridge/page_fixture.hpp"
#include "host/bridge/url_schemes.hpp"
#include "support/x_session.hpp"

namespace {

namespace host = velmoranth_desktop_lib::host;
namespace engine = velmoranth_core::engine;

constexpr int warm_up_runs = 5;
constexpr int runs = 60;
constexpr int parses_per_run = 20;
constexpr int call_runs = 300;

// The reference route: a web channel signal carrying the event's name and payload text.
class ChannelEvents final : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void event(const QString& name, const QString& payload_json);
};

const char* const bench_page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.arrivals = [];
let kept = [];
const arrive = (name, payload) => {
  const snapshot = JSON.parse(payload);
  if (Array.isArray(snapshot.history)) {
    kept = snapshot.history;
    window.fullPayload = payload;
  }
  window.store = { ...snapshot, history: kept };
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
window.timeParses = (count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) JSON.parse(window.fullPayload);
  return (performance.now() - start) / count;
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

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

void print_row(const char* what, const Spread& spread, const char* unit) {
  std::printf("  %-44s %8.3f%s  (%.3f .. %.3f)\n", what, spread.median, unit, spread.low, spread.high);
}

// The main thread's own CPU time: its share of the work, which a busy machine does not stretch.
double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The first three fields of /proc/loadavg.
std::string load_average() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(file);
  if (read != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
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

  const engine::EngineState state = velmoranth_bench::full_state();
  const std::string snapshot =
      engine::serialize_snapshot(engine::snapshot_from_state(state, velmoranth_bench::surroundings(), true));
  const std::string without_history =
      engine::serialize_snapshot(engine::snapshot_from_state(state, velmoranth_bench::surroundings(), false));
  const std::string load_before = load_average();

  velmoranth_test::PageProfile pages;
  pages.serve("/index.html", bench_page);
  auto window = pages.window(
      "main", [](velmoranth_desktop_lib::commands::CommandCall call) { call.reply.succeed("null"); });
  window->show();
  host::PageEventBus bus;
  bus.add_page(&window->bridge());
  auto hidden = pages.window(
      "quick", [](velmoranth_desktop_lib::commands::CommandCall call) { call.reply.succeed("null"); });
  host::PageEventBus bus_sending_hidden;
  bus_sending_hidden.add_page(&window->bridge());
  bus_sending_hidden.add_page(&hidden->bridge());
  host::PageEventBus bus_holding_hidden;
  bus_holding_hidden.add_page(&window->bridge());
  bus_holding_hidden.add_page(&hidden->bridge(), hidden.get());
  // The channel announces its objects when the page connects: the reference joins before a reload.
  ChannelEvents reference;
  window->page()->webChannel()->registerObject(QStringLiteral("reference"), &reference);
  window->page()->triggerAction(QWebEnginePage::Reload);
  if (!velmoranth_test::wait_until(
          [&] { return page_value(window->page(), "window.referenceReady === true").toBool(); }))
    throw std::runtime_error("the page did not come back");

  // Per route: the time from the send to the handler's end, and the host's share (wall clock and CPU time).
  struct Timings {
    std::vector<double> total, host, host_cpu;
  };
  Timings scripts, plain, channel, sending_hidden, holding_hidden;
  int arrivals = 0;
  // Sends one event by `send`, waits for it, and appends its timings.
  const auto measure = [&](auto send, Timings& timings) {
    const double sent = wall_ms();
    const double cpu_before = thread_cpu_ms();
    // On the main thread both routes send at once: this is the host's whole share.
    send();
    timings.host_cpu.push_back(thread_cpu_ms() - cpu_before);
    timings.host.push_back(wall_ms() - sent);
    const int index = arrivals++;
    const auto arrived = [&] { return page_value(window->page(), "window.arrivals.length").toInt() > index; };
    if (!velmoranth_test::wait_until(arrived)) throw std::runtime_error("the event never arrived");
    timings.total.push_back(page_value(window->page(), QString("window.arrivals[%1]").arg(index)).toDouble() -
                            sent);
  };
  std::vector<double> parse_ms;
  const auto parse = [&] {
    parse_ms.push_back(
        page_value(window->page(), QString("window.timeParses(%1)").arg(parses_per_run)).toDouble());
  };
  const auto event = [&] { measure([&] { bus.emit("snapshot", snapshot); }, scripts); };
  for (int run = 0; run < warm_up_runs + runs; ++run) {
    if (run % 2 == 0) {
      event();
      parse();
    } else {
      parse();
      event();
    }
    measure([&] { bus.emit("snapshot", without_history); }, plain);
    measure([&] { Q_EMIT reference.event(QStringLiteral("snapshot"), QString::fromStdString(snapshot)); },
            channel);
    measure([&] { bus_sending_hidden.emit("snapshot", snapshot); }, sending_hidden);
    measure([&] { bus_holding_hidden.emit("snapshot", snapshot); }, holding_hidden);
    if (run < warm_up_runs) {
      parse_ms.clear();
      for (Timings* kept : {&scripts, &plain, &channel, &sending_hidden, &holding_hidden}) *kept = {};
    }
  }
  std::vector<double> ratios;
  std::vector<double> plain_ratios;
  std::vector<double> channel_ratios;
  for (std::size_t i = 0; i < scripts.total.size(); ++i) {
    ratios.push_back(scripts.total[i] / parse_ms[i]);
    plain_ratios.push_back(plain.total[i] / scripts.total[i]);
    channel_ratios.push_back(channel.total[i] / parse_ms[i]);
  }
  page_value(window->page(), QString("window.measureCalls(%1); true").arg(call_runs));
  if (!velmoranth_test::wait_until(
          [&] { return page_value(window->page(), "window.callMedian !== undefined").toBool(); }))
    throw std::runtime_error("the calls never ended");
  const double call_ms = page_value(window->page(), "window.callMedian").toDouble();

  std::printf("page bridge, a %zu-byte snapshot event: median (spread) of %d interleaved runs\n",
              snapshot.size(), runs);
  print_row("emit to the page's handler, parse included", spread_of(scripts.total), " ms");
  print_row("of which on the host's main thread", spread_of(scripts.host), " ms");
  print_row("  its CPU time", spread_of(scripts.host_cpu), " ms");
  print_row("JSON.parse of the same text in the page", spread_of(parse_ms), " ms");
  print_row("event / JSON.parse, run by run", spread_of(ratios), "   ");
  std::printf("  targets: the ratio at most 5, the host's share at most 5 ms\n");
  std::printf("the same snapshot without the history, %zu bytes, the page keeping its list:\n",
              without_history.size());
  print_row("emit to the page's handler", spread_of(plain.total), " ms");
  print_row("of which on the host's main thread", spread_of(plain.host), " ms");
  print_row("/ the full event, run by run", spread_of(plain_ratios), "   ");
  std::printf("  target: at most 1 ms\n");
  print_row("reference, as a web channel signal", spread_of(channel.total), " ms");
  print_row("  of which on the host's main thread", spread_of(channel.host), " ms");
  print_row("    its CPU time", spread_of(channel.host_cpu), " ms");
  print_row("  / JSON.parse, run by run", spread_of(channel_ratios), "   ");
  std::printf("with a second page, in a hidden window:\n");
  print_row("sent each: emit to the shown page's handler", spread_of(sending_hidden.total), " ms");
  print_row("  host's main thread", spread_of(sending_hidden.host), " ms");
  print_row("    its CPU time", spread_of(sending_hidden.host_cpu), " ms");
  print_row("held: emit to the shown page's handler", spread_of(holding_hidden.total), " ms");
  print_row("  host's main thread", spread_of(holding_hidden.host), " ms");
  print_row("    its CPU time", spread_of(holding_hidden.host_cpu), " ms");
  std::printf("invoke round trip, answered at once (median of %d)  %.3f ms\n", call_runs, call_ms);
  std::printf("load average before: %s, after: %s\n", load_before.c_str(), load_average().c_str());
  return 0;
}

#include "page_bridge.moc"
