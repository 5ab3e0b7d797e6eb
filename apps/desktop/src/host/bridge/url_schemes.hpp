#pragma once

#include <filesystem>

#include <QWebEngineUrlSchemeHandler>

#include "assets/app_pages.hpp"

namespace velmoranth_desktop_lib::host {

// Registers the schemes "app" (the embedded pages) and "asset" (local files in the asset scope), both
// secure, CORS-enabled and with a host part; module scripts and the page's clipboard need a secure origin.
// Must run before the QApplication is made.
void register_url_schemes();

// Serves app://localhost/<path> from the pages; any other host, method or path without a file fails.
class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AppSchemeHandler(AppPages pages, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  AppPages pages_;
};

// Serves asset://localhost/<percent-encoded absolute path> when the file is in the asset scope, the
// folder `scope_folder` and below; every other request fails and sends no byte.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(std::filesystem::path scope_folder, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::filesystem::path scope_folder_;
};

}  // namespace velmoranth_desktop_lib::host
