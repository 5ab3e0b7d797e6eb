#include "platform/os_version_text.hpp"

#include "platform/durable_file.hpp"

namespace velmoranth_core::platform {

std::optional<OsVersionText> os_version_text() {
  // The file in /etc wins; the one in /usr/lib is the vendor's default that systems may rely on alone.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto contents = read_file(path);
    if (!contents) continue;
    return OsVersionText{OsVersionText::Form::OsRelease, std::move(contents).value()};
  }
  return std::nullopt;
}

}  // namespace velmoranth_core::platform
