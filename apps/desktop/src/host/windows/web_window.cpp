#include "host/windows/web_window.hpp"

#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWindow>

#include "host/bridge/app_web_page.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

Qt::WindowFlags window_flags(const config::WindowConfig& config) {
  Qt::WindowFlags flags = Qt::Window;
  // A tool window has no taskbar entry.
  if (config.skip_taskbar) flags = Qt::Tool;
  if (!config.decorations) flags |= Qt::FramelessWindowHint;
  if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!config.shadow) flags |= Qt::NoDropShadowWindowHint;
  return flags;
}

int logical(double pixels) { return static_cast<int>(pixels); }

// The local paths of a drag that carries only local files; empty for any other drag.
std::vector<std::string> dragged_files(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

QString paths_json(const std::vector<std::string>& paths) {
  velmoranth_core::util::json::Writer out;
  out.string_list(paths);
  return QString::fromStdString(out.take());
}

}  // namespace

WebWindow::WebWindow(const config::WindowConfig& config, QWebEngineProfile* profile, CloseHandler on_close,
                     PageBridge::CallHandler on_call)
    : label_(config.label),
      hints_{config.skip_taskbar, config.visible_on_all_workspaces, config.always_on_top,
             config.theme == config::WindowTheme::Dark ? "dark" : ""},
      url_(QString::fromStdString("app://localhost/" + config.url)),
      on_close_(std::move(on_close)),
      transparent_(config.transparent) {
  setWindowFlags(window_flags(config));
  setWindowTitle(QString::fromStdString(config.title));
  if (transparent_) setAttribute(Qt::WA_TranslucentBackground);

  const QSize size(logical(config.width), logical(config.height));
  if (config.resizable) {
    resize(size);
    if (config.min_width || config.min_height) {
      setMinimumSize(logical(config.min_width.value_or(0)), logical(config.min_height.value_or(0)));
    }
  } else {
    setFixedSize(size);
  }
  if (config.center) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
  }

  auto* page = new AppWebPage(profile, this);
  bridge_ = install_bridge(page, label_, std::move(on_call));
  if (transparent_) {
    page->setBackgroundColor(Qt::transparent);
  } else if (config.background_color) {
    const auto& color = *config.background_color;
    page->setBackgroundColor(QColor(color.red, color.green, color.blue, color.alpha));
  }
  setPage(page);
  // The native window exists from here on, hidden, carrying the window manager's hints.
  (void)winId();
}

void WebWindow::load_page() { page()->setUrl(url_); }

void WebWindow::show_window() {
  if (!isVisible()) {
    write_hints();
    if (transparent_) tell_page_of_compositor();
  }
  show();
}

void WebWindow::tell_page_of_compositor() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return;
  // Asked at every showing, one round trip: a compositor may have started or ended since the last one.
  // Without one the page paints what it would leave transparent, in its own palette: an opaque background
  // colour from the host would not do, as the web engine draws its own dark grey in its place under a page
  // whose colour scheme is dark.
  bridge_->set_composited(compositor_present(x11->connection()));
}

void WebWindow::set_theme_variant(std::string_view variant) {
  hints_.theme_variant = variant;
  write_hints();
}

bool WebWindow::start_system_move() {
  QWindow* handle = windowHandle();
  return handle != nullptr && handle->startSystemMove();
}

void WebWindow::toggle_maximized() {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
}

void WebWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  on_close_(label_);
}

bool WebWindow::event(QEvent* event) {
  // Qt makes the native window again when the web view switches it to a GPU surface; the hints go with
  // each new one, before it is ever mapped.
  if (event->type() == QEvent::WinIdChange) write_hints();
  // Drags land on the widget the web engine draws in; the window watches it.
  if (event->type() == QEvent::ChildAdded)
    static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
  if (take_file_drag(event)) return true;
  return QWebEngineView::event(event);
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
  return take_file_drag(event) || QWebEngineView::eventFilter(watched, event);
}

void WebWindow::write_hints() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return;
  if (internalWinId() == 0) return;
  apply_x11_window_hints(x11->connection(), static_cast<xcb_window_t>(internalWinId()), hints_);
}

void WebWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) bridge_->send_focus(isActiveWindow());
  QWebEngineView::changeEvent(event);
}

bool WebWindow::take_file_drag(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      const std::vector<std::string> paths = dragged_files(enter->mimeData());
      file_drag_ = !paths.empty();
      if (!file_drag_) return false;
      enter->acceptProposedAction();
      bridge_->send_drag(QStringLiteral("enter"), paths_json(paths));
      return true;
    }
    case QEvent::DragMove: {
      if (!file_drag_) return false;
      auto* move = static_cast<QDragMoveEvent*>(event);
      move->acceptProposedAction();
      bridge_->send_drag(QStringLiteral("over"), paths_json(dragged_files(move->mimeData())));
      return true;
    }
    case QEvent::DragLeave:
      if (!file_drag_) return false;
      file_drag_ = false;
      event->accept();
      bridge_->send_drag(QStringLiteral("leave"), QStringLiteral("[]"));
      return true;
    case QEvent::Drop: {
      if (!file_drag_) return false;
      file_drag_ = false;
      auto* drop = static_cast<QDropEvent*>(event);
      drop->acceptProposedAction();
      bridge_->send_drag(QStringLiteral("drop"), paths_json(dragged_files(drop->mimeData())));
      return true;
    }
    default: return false;
  }
}

}  // namespace velmoranth_desktop_lib::host
