#include "platform/os_version_text.hpp"

#include <fstream>
#include <sstream>

namespace velmoranth_core::platform {

std::optional<OsVersionText> os_version_text() {
  // The file in /etc wins; the one in /usr/lib is the vendor's default that systems may rely on alone.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) continue;
    return OsVersionText{OsVersionText::Form::OsRelease, std::move(contents).str()};
  }
  return std::nullopt;
}

}  // namespace velmoranth_core::platform
