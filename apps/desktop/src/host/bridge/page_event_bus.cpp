#include "host/bridge/page_event_bus.hpp"

#include <deque>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

#include "host/bridge/held_snapshots.hpp"
#include "host/process/main_thread.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

constexpr std::string_view snapshot_event = "snapshot";
constexpr std::string_view notice_event = "notice";

// Calls `on_show` when its window is about to be shown: Qt sends the show event before it maps the window.
class ShowWatch final : public QObject {
 public:
  ShowWatch(QWidget* window, std::function<void()> on_show) : QObject(window), on_show_(std::move(on_show)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) on_show_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_show_;
};

// Tells of each load of its page: when one begins and when it has ended.
class LoadWatch final : public QObject {
 public:
  LoadWatch(QWebEnginePage* page, std::function<void()> on_start, std::function<void()> on_end)
      : QObject(page) {
    connect(page, &QWebEnginePage::loadStarted, this, std::move(on_start));
    connect(page, &QWebEnginePage::loadFinished, this, [on_end = std::move(on_end)](bool) { on_end(); });
  }
};

}  // namespace

struct PageEventBus::Page {
  QPointer<PageBridge> bridge;
  // Null for a page that gets every event at once.
  QPointer<QWidget> window;
  QPointer<ShowWatch> watch;
  QPointer<LoadWatch> loads;
  HeldSnapshots held;
  // A load has begun since the page last got the whole state, and whether it has ended.
  bool fresh = false;
  bool loaded = true;
  std::deque<std::string> notices;

  bool holds(std::string_view name) const {
    return name == snapshot_event && window != nullptr && !window->isVisible();
  }
};

PageEventBus::PageEventBus() = default;

PageEventBus::~PageEventBus() {
  // The watches belong to their windows and pages, which may outlive the bus.
  for (const auto& page : pages_) {
    delete page->watch;
    delete page->loads;
  }
}

void PageEventBus::emit(std::string_view name, std::string payload_json) {
  run_on_main_thread(
      [this, name = std::string(name), payload = std::move(payload_json)] { deliver(name, payload); });
}

void PageEventBus::add_page(PageBridge* bridge, QWidget* window) {
  auto& page = pages_.emplace_back(std::make_unique<Page>());
  page->bridge = bridge;
  Page* added = page.get();
  // A page that has not loaded yet (none has before the event loop runs) has no one listening.
  added->loaded = !bridge->page()->url().isEmpty() && !bridge->page()->isLoading();
  page->loads = new LoadWatch(
      bridge->page(),
      [added] {
        added->fresh = true;
        added->loaded = false;
      },
      [this, added] {
        added->loaded = true;
        release_notices(*added);
      });
  if (window == nullptr) return;
  page->window = window;
  page->watch = new ShowWatch(window, [this, added] { release(*added); });
}

void PageEventBus::listen(Listener listener) { listeners_.push_back(std::move(listener)); }

void PageEventBus::deliver(const std::string& name, const std::string& payload_json) {
  for (const auto& listener : listeners_) listener(name, payload_json);
  const bool snapshot = name == snapshot_event;
  if (snapshot) hold_snapshot(state_, payload_json);
  std::vector<PageBridge*> receivers;
  for (const auto& page : pages_) {
    if (page->bridge == nullptr) continue;
    if (name == notice_event && !page->loaded) {
      if (page->notices.size() == held_notice_count) page->notices.pop_front();
      page->notices.push_back(payload_json);
      continue;
    }
    // A page that has loaded since its last event knows nothing yet: it is given the whole state first,
    // this snapshot included. It stays so until the load has ended, as events before that may find no one
    // listening.
    const bool whole = page->fresh;
    if (whole) {
      page->held = state_;
      if (page->loaded) page->fresh = false;
    }
    if (page->holds(name)) {
      if (!whole) hold_snapshot(page->held, payload_json);
      continue;
    }
    release(*page);
    if (!(whole && snapshot)) receivers.push_back(page->bridge);
  }
  if (receivers.empty()) return;
  const QString& script = script_.build(name, payload_json);
  for (PageBridge* bridge : receivers) bridge->send_event(script);
}

void PageEventBus::release_notices(Page& page) {
  while (!page.notices.empty() && page.bridge != nullptr) {
    page.bridge->send_event(script_.build(notice_event, page.notices.front()));
    page.notices.pop_front();
  }
}

void PageEventBus::release(Page& page) {
  release_held(page.held, [&](std::string_view snapshot) {
    if (page.bridge != nullptr) page.bridge->send_event(script_.build(snapshot_event, snapshot));
  });
}

}  // namespace velmoranth_desktop_lib::host
