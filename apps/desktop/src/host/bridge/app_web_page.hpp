#pragma once

#include <string>

#include <QWebEnginePage>

#include "host/bridge/page_bridge.hpp"

class QWebEngineProfile;

namespace velmoranth_desktop_lib::host {

// A page of the application's windows. It stays on the embedded origin: navigation anywhere else (main
// frame or sub-frame) and every new window are refused, and so is every permission the page asks for. Only
// while it shows the embedded origin may its scripts write the clipboard.
class AppWebPage final : public QWebEnginePage {
 public:
  AppWebPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

// Gives `page` the channel object "bridge" and, at document creation in the main world, qwebchannel.js,
// `window.__velmoranth` = {label, assetBase} and the event receiver `window.__velmoranthEvents`. Must run before the page loads anything.
PageBridge* install_bridge(QWebEnginePage* page, const std::string& label, PageBridge::CallHandler on_call);

// Every download of the profile's pages is cancelled before it starts.
void refuse_downloads(QWebEngineProfile* profile);

}  // namespace velmoranth_desktop_lib::host
