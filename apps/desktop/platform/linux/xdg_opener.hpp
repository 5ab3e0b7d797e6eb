#pragma once

#include <chrono>

#include "platform/linux/file_manager_bus.hpp"
#include "platform/opener.hpp"

namespace velmoranth_desktop_lib::platform::linux_desktop {

struct XdgOpenerLimits {
  // How long xdg-open is given to fail before a run still going on counts as success.
  std::chrono::milliseconds exit_wait{250};
  // Each step of asking the session bus for its file manager.
  std::chrono::milliseconds bus_check{500};
  // The same as exit_wait for an update package: a package installer fails only once it has looked at the
  // package, and the program ends for it when it has not failed by then.
  std::chrono::milliseconds package_wait{std::chrono::seconds(30)};
};

// The Linux opener: the desktop's default applications through xdg-open, and the session bus's file manager
// to show a file selected; where the bus has none, the file's folder opens instead.
class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(XdgOpenerLimits limits = {}) : limits_(limits), file_manager_(limits.bus_check) {}

  velmoranth_core::util::Status open(const std::filesystem::path& path) override;
  velmoranth_core::util::Status open_folder(const std::filesystem::path& folder) override;
  velmoranth_core::util::Status reveal(const std::filesystem::path& file) override;
  velmoranth_core::util::Status open_package(const std::filesystem::path& package) override;

 private:
  XdgOpenerLimits limits_;
  FileManagerBus file_manager_;
};

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
