#pragma once

#include <QUrl>

namespace velmoranth_desktop_lib::host {

// Whether `url` is a page of the embedded front end: scheme "app", host "localhost", no port or user. The
// bridge answers, and the web engine lets a page go, only there.
inline bool is_app_origin(const QUrl& url) {
  return url.scheme() == QLatin1String("app") && url.host() == QLatin1String("localhost") &&
         url.port() == -1 && url.userInfo().isEmpty();
}

}  // namespace velmoranth_desktop_lib::host
