#include "platform/linux/xdg_opener.hpp"

#include "platform/existing_path.hpp"
#include "platform/file_uris.hpp"
#include "platform/linux/file_manager_bus.hpp"
#include "platform/linux/xdg_open.hpp"

namespace velmoranth_desktop_lib::platform::linux_desktop {

using velmoranth_core::util::Status;

// xdg-open takes a relative name as a URL of an unknown scheme; an absolute path is always a local file.
Status XdgOpener::open(const std::filesystem::path& path) {
  VM_TRY(const auto target, absolute_path(path));
  return run_xdg_open(target, limits_.exit_wait);
}

Status XdgOpener::open_package(const std::filesystem::path& package) {
  VM_TRY(const auto target, absolute_path(package));
  return run_xdg_open(target, limits_.package_wait);
}

Status XdgOpener::open_folder(const std::filesystem::path& folder) { return open(folder); }

Status XdgOpener::reveal(const std::filesystem::path& file) {
  VM_TRY(const auto target, existing_absolute_path(file));
  if (file_manager_.show_item(file_uri(target))) return {};
  return run_xdg_open(target.parent_path(), limits_.exit_wait);
}

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
