/*
 * A web view as a top-level window, set up from its configuration and created hidden, with its
 * page already loading. The window manager's hints are kept in the object and written to the
 * native window whenever Qt makes a new one and again before it is shown. Closing is left to the
 * owner's handler.
 */
#include "host/web_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace velmoranth_desktop_lib::host {

namespace {

Qt::WindowFlags window_flags(const config::WindowConfig& config) {
  Qt::WindowFlags flags = Qt::Window;
  // A tool window has no taskbar entry.
  if (config.skip_taskbar) flags = Qt::Tool;
  // These hints are added after the window type is chosen, since choosing Qt::Tool assigns the
  // flags afresh.
  if (!config.decorations) flags |= Qt::FramelessWindowHint;
  if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!config.shadow) flags |= Qt::NoDropShadowWindowHint;
  return flags;
}

int logical(double pixels) { return static_cast<int>(pixels); }

}  // namespace

WebWindow::WebWindow(const config::WindowConfig& config, QWebEngineProfile* profile, CloseHandler on_close)
    : label_(config.label),
      hints_{config.skip_taskbar, config.visible_on_all_workspaces, config.always_on_top,
             config.theme == config::WindowTheme::Dark ? "dark" : ""},
      on_close_(std::move(on_close)) {
  setWindowFlags(window_flags(config));
  setWindowTitle(QString::fromStdString(config.title));
  if (config.transparent) setAttribute(Qt::WA_TranslucentBackground);

  const QSize size(logical(config.width), logical(config.height));
  if (config.resizable) {
    resize(size);
    // A minimum given for one side only leaves the other at 0, which is no limit.
    if (config.min_width || config.min_height) {
      setMinimumSize(logical(config.min_width.value_or(0)), logical(config.min_height.value_or(0)));
    }
  } else {
    setFixedSize(size);
  }
  if (config.center) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // Centred in the area that panels leave free: 800 by 600 in 1920 by 1040 from the origin
      // goes to (559, 219), as QRect's centre there is (959, 519).
      move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
  }

  // The window is the page's parent and deletes it; the profile is only borrowed and must outlive
  // the page.
  auto* page = new QWebEnginePage(profile, this);
  // Transparency wins over a configured background colour.
  if (config.transparent) {
    page->setBackgroundColor(Qt::transparent);
  } else if (config.background_color) {
    const auto& color = *config.background_color;
    page->setBackgroundColor(QColor(color.red, color.green, color.blue, color.alpha));
  }
  setPage(page);
  // The native window exists from here on, hidden, carrying the window manager's hints.
  (void)winId();
  page->setUrl(QUrl(QString::fromStdString("app://localhost/" + config.url)));
}

void WebWindow::show_window() {
  if (!isVisible()) write_hints();
  show();
}

void WebWindow::closeEvent(QCloseEvent* event) {
  // The event is refused, so the window stays until the handler decides what becomes of it.
  event->ignore();
  on_close_(label_);
}

bool WebWindow::event(QEvent* event) {
  // Qt makes the native window again when the web view switches it to a GPU surface; the hints go with
  // each new one, before it is ever mapped.
  if (event->type() == QEvent::WinIdChange) write_hints();
  // The base class must still see the event, as it also dispatches closeEvent.
  return QWebEngineView::event(event);
}

void WebWindow::write_hints() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Null when Qt does not run on X11, as under Wayland; the hints are then skipped.
  if (x11 == nullptr) return;
  // Asking internalWinId, unlike winId, does not create a native window; it is 0 while there is
  // none.
  if (internalWinId() == 0) return;
  apply_x11_window_hints(x11->connection(), static_cast<xcb_window_t>(internalWinId()), hints_);
}

}  // namespace velmoranth_desktop_lib::host
