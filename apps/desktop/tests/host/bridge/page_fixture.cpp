/*
 * Serves in-memory pages to web engine windows and turns the engine's asynchronous answers into
 * plain return values. A profile answers requests from a map of pages, and its windows load the
 * index page, whose script records what the bridge sends in window globals. The helpers then poll
 * those globals by running scripts while a nested event loop keeps the engine and the channel
 * moving. A window has to go before the profile it was built on.
 */
#include "host/bridge/page_fixture.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "host/bridge/app_web_page.hpp"
#include "host/bridge/url_schemes.hpp"

namespace velmoranth_test {

// window.bridge is set last, after the signals are connected, so a test that sees it knows later
// signals will be recorded.
const char* const bridge_page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><script>
window.calls = {};
window.events = [];
window.drags = [];
window.focuses = [];
new QWebChannel(qt.webChannelTransport, (channel) => {
  const bridge = channel.objects.bridge;
  bridge.reply.connect((id, ok, value) => { window.calls[id] = {ok, value}; });
  window.__velmoranthEvents.connect((name, payload) => window.events.push([name, payload]));
  bridge.drag.connect((kind, paths) => window.drags.push([kind, paths]));
  bridge.focus.connect((focused) => window.focuses.push(focused));
  window.bridge = bridge;
});
</script></head><body><p>bridge page</p></body></html>)";

// The condition is tested before the deadline, so one that already holds succeeds even when time
// is up.
bool wait_until(const std::function<bool()>& done, PageDeadline deadline) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QEventLoop loop;
    // Ends this round after about 5 ms so that the condition is tested again; events are handled
    // meanwhile.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The callback shares ownership of the answer because it may run after the deadline has ended this
// call. A null or undefined result still counts as an answer.
std::optional<QVariant> run_js(QWebEnginePage* page, const QString& script, PageDeadline deadline) {
  auto answer = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, [answer](const QVariant& value) { answer->emplace(value); });
  if (!wait_until([&] { return answer->has_value(); }, deadline)) return std::nullopt;
  return **answer;
}

// The expression runs again on each round, so one with side effects must guard itself against
// repeats.
std::optional<std::string> wait_js_text(QWebEnginePage* page, const QString& expression,
                                        PageDeadline deadline) {
  std::optional<std::string> text;
  const bool got = wait_until(
      [&] {
        // Passing the same deadline on keeps the inner wait within the outer limit.
        const std::optional<QVariant> value = run_js(page, expression, deadline);
        if (value && value->typeId() == QMetaType::QString) text = value->toString().toStdString();
        return text.has_value();
      },
      deadline);
  return got ? text : std::nullopt;
}

// An error's value is parsed from JSON while a good one stays as JSON: a value of "no" in quotes
// gives error no, or ok "no".
std::optional<std::string> page_reply(QWebEnginePage* page, const QString& id_js) {
  return wait_js_text(
      page, QString("(() => { const reply = window.calls[%1]; if (reply === undefined) return null;"
                    "return reply.ok ? 'ok ' + reply.value : 'error ' + JSON.parse(reply.value); })()")
                .arg(id_js));
}

// The id must equal the first of the call's arguments and be new to the page, since an earlier
// reply under it would be returned at once.
std::optional<std::string> page_call(QWebEnginePage* page, int id, const QString& call_arguments) {
  if (!run_js(page, "window.bridge.invoke(" + call_arguments + "); true")) return std::nullopt;
  return page_reply(page, QString::number(id));
}

PageProfile::PageProfile() : pages_(std::make_shared<std::map<std::string, std::string>>()) {
  profile_ = new QWebEngineProfile();
  // The handler shares the map, so pages served later are found too.
  profile_->installUrlSchemeHandler(
      "app", new velmoranth_desktop_lib::host::AppSchemeHandler(
                 [pages = pages_](std::string_view path) -> std::optional<velmoranth_desktop_lib::AppPage> {
                   const auto found = pages->find(std::string(path));
                   if (found == pages->end()) return std::nullopt;
                   return velmoranth_desktop_lib::AppPage{"text/html; charset=utf-8", found->second};
                 },
                 profile_));
  velmoranth_desktop_lib::host::refuse_downloads(profile_);
  serve("/index.html", bridge_page_html);
}

PageProfile::~PageProfile() { delete profile_; }

void PageProfile::serve(const std::string& path, std::string html) { (*pages_)[path] = std::move(html); }

std::unique_ptr<velmoranth_desktop_lib::host::WebWindow> PageProfile::window(
    const std::string& label, velmoranth_desktop_lib::host::PageBridge::CallHandler on_call,
    bool decorations) {
  auto window = unloaded_window(label, std::move(on_call), decorations);
  window->load_page();
  // A page served in place of the default index must also set window.bridge, or this waits out the
  // full limit.
  wait_js_text(window->page(), "window.bridge ? 'ready' : null");
  return window;
}

std::unique_ptr<velmoranth_desktop_lib::host::WebWindow> PageProfile::unloaded_window(
    const std::string& label, velmoranth_desktop_lib::host::PageBridge::CallHandler on_call,
    bool decorations) {
  velmoranth_desktop_lib::config::WindowConfig config;
  config.decorations = decorations;
  config.label = label;
  config.url = "index.html";
  config.title = label;
  config.width = 400;
  config.height = 300;
  auto window = std::make_unique<velmoranth_desktop_lib::host::WebWindow>(
      config, profile_, [](std::string_view) {}, std::move(on_call));
  return window;
}

}  // namespace velmoranth_test
