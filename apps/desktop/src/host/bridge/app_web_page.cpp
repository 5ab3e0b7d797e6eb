/*
 * Confines a web page to the embedded front end and gives it its link to the host. `AppWebPage`
 * turns down foreign navigation, new windows and permission requests, while `refuse_downloads`
 * covers downloads for a whole profile. `install_bridge` adds scripts that run before the page's
 * own and publishes the call bridge over a web channel. It has to run before the page loads,
 * because the scripts take effect when a document is created.
 */
#include "host/bridge/app_web_page.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "host/bridge/app_origin.hpp"
#include "host/startup/hangul_face.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

constexpr const char* log_target = "velmoranth_desktop_lib::bridge";

// The main world is the one the page's own scripts run in, so they can see the globals these
// scripts define. Subframes do not get them.
QWebEngineScript document_script(const QString& name, const QString& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// If the resource cannot be opened, an empty script is installed and the page still loads, but
// without the client it needs to reach the bridge.
QString channel_client_source() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) {
    VM_LOG_ERROR(log_target, "the web channel's client script is missing from this Qt");
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

// The families fontconfig has, as a JSON array, for the page to cut its font stacks to (fonts.ts). Qt's list
// names a family that several foundries make once per foundry, "Family [Foundry]"; the engine asks by
// the family alone.
const std::string& installed_families_json() {
  // Built on the first call and kept for the life of the process, so a font installed later is not
  // listed until a restart.
  static const std::string json = [] {
    std::string list = "[";
    QString previous;
    for (QString family : QFontDatabase::families()) {
      // "Foo [A]" and "Foo [B]" both become "Foo", and the second is then dropped as equal to the
      // previous name. Only neighbours are compared, so this relies on Qt returning the families
      // sorted.
      if (const qsizetype foundry = family.indexOf(QStringLiteral(" [")); foundry > 0)
        family.truncate(foundry);
      if (family.isEmpty() || family == previous) continue;
      // The list starts as "[", so a size above one means that an entry is already there and a
      // comma is due.
      if (list.size() > 1) list += ',';
      velmoranth_core::util::json::append_escaped(list, family.toStdString());
      previous = family;
    }
    return list + "]";
  }();
  return json;
}

// The faces the engine falls back to for Hangul, as a JSON record {name, boldName, beforeSansSerif}, or
// null (see hangul_face.hpp). Looked up once: every page of the process has the same fonts and the same settings.
const std::string& hangul_face_json(const QWebEngineSettings& settings) {
  // The lambda runs only on the first call, during which its reference to `settings` is valid;
  // later calls ignore their argument.
  static const std::string json = [&settings] {
    const std::optional<HangulFace> face =
        system_hangul_face(settings.fontFamily(QWebEngineSettings::SansSerifFont).toStdString());
    if (!face) return std::string("null");
    std::string record = "{\"name\":";
    velmoranth_core::util::json::append_escaped(record, face->local_name);
    record += ",\"boldName\":";
    // An empty name means that no bold face is known, which the page receives as null and not as
    // an empty string.
    if (face->bold_local_name.empty()) {
      record += "null";
    } else {
      velmoranth_core::util::json::append_escaped(record, face->bold_local_name);
    }
    return record + ",\"beforeSansSerif\":" + (face->before_sans_serif ? "true" : "false") + "}";
  }();
  return json;
}

// The label is escaped as JSON because a raw quote in it would end the string literal in the
// script. Freezing is shallow, so the inner array and record are frozen separately; freezing null
// simply yields null when there is no Hangul face.
QString host_info_source(const std::string& label, const QWebEngineSettings& settings) {
  std::string quoted;
  velmoranth_core::util::json::append_escaped(quoted, label);
  return QString::fromStdString("window.__velmoranth = Object.freeze({label: " + quoted +
                                ", assetBase: \"asset://localhost/\", fontFamilies: Object.freeze(" +
                                installed_families_json() + "), hangulFace: Object.freeze(" +
                                hangul_face_json(settings) + ")});");
}

// The receiver of the host's events (see event_delivery_script). Defined before any page script, neither
// writable nor configurable, so no script can put itself in its place.
constexpr const char* event_receiver_source = R"((() => {
  const handlers = [];
  Object.defineProperty(window, "__velmoranthEvents", {
    value: Object.freeze({
      connect(handler) { handlers.push(handler); },
      deliver(name, payloadJson) { for (const handler of handlers) handler(name, payloadJson); },
    }),
  });
})();)";

}  // namespace

// Clipboard access starts off and is set again at each address change, so it follows where the
// page actually is. The other handlers answer no at once, without asking the user.
AppWebPage::AppWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, is_app_origin(url));
  });
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool AppWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (is_app_origin(url)) return true;
  VM_LOG_WARN(log_target, "refused to open {} in {}", url.toDisplayString().toStdString(),
              is_main_frame ? "the page" : "a frame");
  return false;
}

// Returning null tells the web engine that there is no page to open the new window in. The logged
// address is that of the page that asked, as the target is not passed here.
QWebEnginePage* AppWebPage::createWindow(WebWindowType) {
  VM_LOG_WARN(log_target, "refused a new window of {}", url().toDisplayString().toStdString());
  return nullptr;
}

PageBridge* install_bridge(QWebEnginePage* page, const std::string& label, PageBridge::CallHandler on_call) {
  page->scripts().insert(document_script(QStringLiteral("qwebchannel"), channel_client_source()));
  page->scripts().insert(
      document_script(QStringLiteral("velmoranth-host"), host_info_source(label, *page->settings())));
  page->scripts().insert(
      document_script(QStringLiteral("velmoranth-events"), QString::fromLatin1(event_receiver_source)));
  // The page does not take ownership through `setWebChannel`; the channel is destroyed with it
  // because the page is its parent.
  auto* channel = new QWebChannel(page);
  auto* bridge = new PageBridge(label, page, std::move(on_call));
  // The client script finds the object under this name, so the page's code must use the same one.
  channel->registerObject(QStringLiteral("bridge"), bridge);
  page->setWebChannel(channel);
  return bridge;
}

// The handler sits on the profile, so it covers each page that uses it. Call this once per
// profile, since a second call would add a second handler and log each refusal twice.
void refuse_downloads(QWebEngineProfile* profile) {
  QObject::connect(
      profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        VM_LOG_WARN(log_target, "refused a download of {}", download->url().toDisplayString().toStdString());
        download->cancel();
      });
}

}  // namespace velmoranth_desktop_lib::host
