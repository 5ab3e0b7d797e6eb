#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velmoranth_desktop_lib::platform {

// The X display a backend uses: the one asked for, else the DISPLAY environment variable; empty for none.
inline std::string display_name(const std::optional<std::string>& asked) {
  if (asked) return *asked;
  const char* variable = std::getenv("DISPLAY");
  return variable != nullptr ? variable : "";
}

}  // namespace velmoranth_desktop_lib::platform
