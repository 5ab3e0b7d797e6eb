/*
 * Delivers events on the main thread, first to native listeners and then to pages, and keeps
 * snapshots back from a page whose window is not visible. What is held goes out when the window is
 * about to show, or before another event is sent to that page. Deliveries and releases share one
 * script buffer.
 */
#include "host/page_event_bus.hpp"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "host/held_snapshots.hpp"
#include "host/main_thread.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

constexpr std::string_view snapshot_event = "snapshot";

// Calls `on_show` when its window is about to be shown: Qt sends the show event before it maps the window.
class ShowWatch final : public QObject {
 public:
  ShowWatch(QWidget* window, std::function<void()> on_show) : QObject(window), on_show_(std::move(on_show)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) on_show_();
    // Passes the event on; the watch only observes.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_show_;
};

}  // namespace

struct PageEventBus::Page {
  QPointer<PageBridge> bridge;
  // Null for a page that gets every event at once.
  QPointer<QWidget> window;
  QPointer<ShowWatch> watch;
  HeldSnapshots held;

  bool holds(std::string_view name) const {
    return name == snapshot_event && window != nullptr && !window->isVisible();
  }
};

PageEventBus::PageEventBus() = default;

PageEventBus::~PageEventBus() {
  // The watches belong to their windows, which may outlive the bus.
  for (const auto& page : pages_) delete page->watch;
}

void PageEventBus::emit(std::string_view name, std::string payload_json) {
  run_on_main_thread(
      [this, name = std::string(name), payload = std::move(payload_json)] { deliver(name, payload); });
}

void PageEventBus::add_page(PageBridge* bridge, QWidget* window) {
  auto& page = pages_.emplace_back(std::make_unique<Page>());
  page->bridge = bridge;
  if (window == nullptr) return;
  page->window = window;
  // The callback keeps the Page's address, which stays valid when `pages_` grows because each Page
  // is allocated on its own.
  page->watch = new ShowWatch(window, [this, added = page.get()] { release(*added); });
}

void PageEventBus::listen(Listener listener) { listeners_.push_back(std::move(listener)); }

void PageEventBus::deliver(const std::string& name, const std::string& payload_json) {
  for (const auto& listener : listeners_) listener(name, payload_json);
  bool any = false;
  for (const auto& page : pages_) {
    if (page->bridge == nullptr) continue;
    if (page->holds(name)) {
      hold_snapshot(page->held, payload_json);
    } else {
      // A hidden page is released here too when the event is not a snapshot, so that it gets the
      // held state before the later event.
      release(*page);
      any = true;
    }
  }
  if (!any) return;
  // Built only after the first loop: release writes to the same `script_`, and would overwrite the
  // text that `script` refers to.
  const QString& script = script_.build(name, payload_json);
  for (const auto& page : pages_) {
    if (page->bridge != nullptr && !page->holds(name)) page->bridge->send_event(script);
  }
}

void PageEventBus::release(Page& page) {
  release_held(page.held, [&](std::string_view snapshot) {
    if (page.bridge != nullptr) page.bridge->send_event(script_.build(snapshot_event, snapshot));
  });
}

}  // namespace velmoranth_desktop_lib::host
