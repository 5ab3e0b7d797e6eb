/*
 * Answers the web engine's requests under two URL schemes, one from the bytes a page lookup
 * returns and one from files on disk. Each request first passes the same method and host check, is
 * then looked up by its percent-encoded path, and ends in one reply or one failure. The bodies are
 * devices parented to the job, because the engine reads them after requestStarted has returned.
 */
#include "host/bridge/url_schemes.hpp"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "assets/asset_scope.hpp"
#include "util/error.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

void register_scheme(const char* name) {
  QWebEngineUrlScheme scheme(name);
  // Host syntax gives the URLs a host and no port, so is_local_get has a host to compare.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_local_get(QWebEngineUrlRequestJob* job) {
  return job->requestMethod() == "GET" && job->requestUrl().host() == "localhost";
}

}  // namespace

void register_url_schemes() {
  register_scheme("app");
  register_scheme("asset");
}

AppSchemeHandler::AppSchemeHandler(AppPages pages, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), pages_(std::move(pages)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!is_local_get(job)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
  auto page = pages_(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  if (!page) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // setData copies the bytes, so the body does not depend on `page`, which ends with this call.
  auto* body = new QBuffer(job);
  body->setData(page->bytes.data(), static_cast<qsizetype>(page->bytes.size()));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(page->content_type), body);
}

AssetSchemeHandler::AssetSchemeHandler(std::filesystem::path scope_folder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), scope_folder_(std::move(scope_folder)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!is_local_get(job)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path after "asset://localhost/", still percent-encoded as the request carries it.
  const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8().mid(1);
  // A request path of /%2Ftmp%2Fa.png arrives here as %2Ftmp%2Fa.png: only the URL's own slash was
  // dropped.
  auto asset = assets::open_asset(std::string_view(path.constData(), static_cast<std::size_t>(path.size())),
                                  scope_folder_);
  if (!asset) {
    job->fail(asset.error().kind() == velmoranth_core::util::ErrorKind::NotFound
                  ? QWebEngineUrlRequestJob::UrlNotFound
                  : QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto* file = new QFile(job);
  // Reads through the descriptor open_asset returned instead of opening the path again, so a path
  // changed meanwhile cannot switch the file. The asset gives up the descriptor only after this
  // succeeds; on failure it still owns it.
  if (!file->open(asset->fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  (void)asset->fd.release();
  const std::string_view type = assets::asset_content_type(asset->path);
  job->reply(QByteArray(type.data(), static_cast<qsizetype>(type.size())), file);
}

}  // namespace velmoranth_desktop_lib::host
