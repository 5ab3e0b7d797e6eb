#pragma once

// Web engine pages for the bridge tests: a profile whose "app" scheme serves pages the test sets, windows
// of the application with their bridge, and waits that run the event loop until a condition holds or a
// generous limit passes (reaching it means something hangs; nothing here sleeps).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>

#include "commands/command_call.hpp"
#include "host/windows/web_window.hpp"

class QWebEnginePage;
class QWebEngineProfile;

namespace velmoranth_test {

inline constexpr std::chrono::seconds page_limit{60};
using PageDeadline = std::chrono::steady_clock::time_point;
inline PageDeadline page_deadline() { return std::chrono::steady_clock::now() + page_limit; }

// A page that connects to the channel object "bridge" and keeps what it receives: `calls[id]` =
// {ok, value} for each reply, and the lists `events`, `drags`, `focuses`; `window.bridge` once connected.
extern const char* const bridge_page_html;

// Runs the event loop until `done` holds; false at the deadline.
bool wait_until(const std::function<bool()>& done, PageDeadline deadline = page_deadline());

// The value of `script` in the page's main world; nothing at the deadline.
std::optional<QVariant> run_js(QWebEnginePage* page, const QString& script,
                               PageDeadline deadline = page_deadline());
// Waits until `expression` gives a text (JSON.stringify it for other values); nothing at the deadline.
std::optional<std::string> wait_js_text(QWebEnginePage* page, const QString& expression,
                                        PageDeadline deadline = page_deadline());

// The reply the page got under `id_js` (JavaScript text), once it has come: "ok <value JSON>" or
// "error <text>"; nothing at the deadline.
std::optional<std::string> page_reply(QWebEnginePage* page, const QString& id_js);
// The page calls bridge.invoke(<call_arguments>), the JavaScript text of its three arguments; the reply
// under `id`.
std::optional<std::string> page_call(QWebEnginePage* page, int id, const QString& call_arguments);

// A profile of its own whose "app" scheme serves `pages` (a path without a page gets not found) and whose
// downloads are refused, as the program's.
class PageProfile {
 public:
  PageProfile();
  ~PageProfile();
  PageProfile(const PageProfile&) = delete;
  PageProfile& operator=(const PageProfile&) = delete;

  QWebEngineProfile* profile() const { return profile_; }
  void serve(const std::string& path, std::string html);

  // A window of the application labelled `label` showing app://localhost/index.html, whose page calls go
  // to `on_call`; once its page has connected to the bridge. Without `decorations` it is frameless, as the
  // program's main window.
  std::unique_ptr<velmoranth_desktop_lib::host::WebWindow> window(
      const std::string& label, velmoranth_desktop_lib::host::PageBridge::CallHandler on_call,
      bool decorations = true);
  // The same window before it has begun to load its page, as the program builds its windows.
  std::unique_ptr<velmoranth_desktop_lib::host::WebWindow> unloaded_window(
      const std::string& label, velmoranth_desktop_lib::host::PageBridge::CallHandler on_call,
      bool decorations = true);

 private:
  std::shared_ptr<std::map<std::string, std::string>> pages_;
  QWebEngineProfile* profile_ = nullptr;
};

}  // namespace velmoranth_test
