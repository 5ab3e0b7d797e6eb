#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QWebEngineView>

#include "config/app_context.hpp"
#include "host/bridge/page_bridge.hpp"
#include "host/windows/x11_window_hints.hpp"

class QWebEngineProfile;

namespace velmoranth_desktop_lib::host {

// One top-level window of the application: a web view made from its configuration, created hidden, whose
// page has the bridge (calls go to `on_call`) and loads the configured URL when asked. A close request never
// closes it; it goes to `on_close`. Files dragged over it go to its page through the bridge, never to the web
// engine.
class WebWindow final : public QWebEngineView {
 public:
  using CloseHandler = std::function<void(std::string_view label)>;

  WebWindow(const config::WindowConfig& config, QWebEngineProfile* profile, CloseHandler on_close,
            PageBridge::CallHandler on_call);

  const std::string& label() const { return label_; }
  PageBridge& bridge() const { return *bridge_; }

  void load_page();
  // Shows the window, with the window-manager hints written first. A transparent window's page learns
  // first whether a compositing manager draws it.
  void show_window();
  // The theme variant the window manager draws the frame in: "light", "dark", or empty for the system's.
  void set_theme_variant(std::string_view variant);
  // Hands the move to the window manager, following the pointer until the button is released; false when
  // the window system cannot.
  bool start_system_move();
  void toggle_maximized();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void write_hints();
  void tell_page_of_compositor();
  // Whether `event` belonged to a drag of local files, which then went to the page alone.
  bool take_file_drag(QEvent* event);

  std::string label_;
  X11WindowHints hints_;
  QUrl url_;
  CloseHandler on_close_;
  bool transparent_ = false;
  PageBridge* bridge_ = nullptr;
  // Whether the drag over the window carries local files, which the page gets in place of the web engine.
  bool file_drag_ = false;
};

}  // namespace velmoranth_desktop_lib::host
