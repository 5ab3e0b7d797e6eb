#pragma once

// A tray without a system behind it: keeps what it was built with, plays the user's clicks through the
// handlers and records every check-mark change. `failing` makes the build fail with that text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/tray.hpp"

namespace velmoranth_test {

class FakeTray final : public velmoranth_desktop_lib::TrayPort {
 public:
  velmoranth_core::util::Status build(const velmoranth_desktop_lib::TrayDefinition& definition,
                                      velmoranth_desktop_lib::TrayHandlers handlers) override {
    ++builds;
    if (failing) return velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::Other, *failing);
    built = definition;
    handlers_ = std::move(handlers);
    return {};
  }
  void set_checked(std::string_view id, bool checked) override { marks.emplace_back(std::string(id), checked); }

  void choose(std::string_view id) const { handlers_.on_menu(id); }
  void click(velmoranth_desktop_lib::TrayIconEvent event) const { handlers_.on_icon(event); }

  std::optional<std::string> failing;
  int builds = 0;
  std::optional<velmoranth_desktop_lib::TrayDefinition> built;
  std::vector<std::pair<std::string, bool>> marks;

 private:
  velmoranth_desktop_lib::TrayHandlers handlers_;
};

}  // namespace velmoranth_test
