#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QWebEngineView>

#include "config/app_context.hpp"
#include "host/x11_window_hints.hpp"

class QWebEngineProfile;

namespace velmoranth_desktop_lib::host {

// One top-level window of the application: a web view made from its configuration, created hidden. A
// close request never closes it; it goes to `on_close`.
class WebWindow final : public QWebEngineView {
 public:
  using CloseHandler = std::function<void(std::string_view label)>;

  WebWindow(const config::WindowConfig& config, QWebEngineProfile* profile, CloseHandler on_close);

  const std::string& label() const { return label_; }

  // Shows the window, with the window-manager hints written first.
  void show_window();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void write_hints();

  std::string label_;
  X11WindowHints hints_;
  CloseHandler on_close_;
};

}  // namespace velmoranth_desktop_lib::host
