#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmoranth_desktop_lib {

// One file of the pages that both windows show.
struct AppPage {
  std::string content_type;
  std::string bytes;
};

// The files of the "app" scheme by URL path ("/index.html"), exact and case-sensitive; nothing for a path
// without a file. Called on the main thread for every request.
using AppPages = std::function<std::optional<AppPage>(std::string_view path)>;

}  // namespace velmoranth_desktop_lib
