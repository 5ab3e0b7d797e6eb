/*
 * Stores a package in the updates folder below the data folder. The folder is prepared first, then
 * other files in it are removed, and then replace_file gets the bytes with the target and a
 * partial path beside it.
 */
#include "updater/package_file.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "platform/private_folder.hpp"

namespace velmoranth_desktop_lib::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view partial_suffix = ".part";

UpdateError save_error(const fs::path& path, const velmoranth_core::util::Error& error) {
  return other_update_error(fmt::format("the update package cannot be saved as {}: {}",
                                        velmoranth_core::platform::path_text(path), error.full()));
}

// A package stays only until the next installation: the installer that opened it is done by then.
void remove_other_files(const fs::path& folder, const fs::path& keep) {
  std::error_code error;
  // A folder that cannot be opened yields no entries instead of an exception. Removal is best
  // effort, and subfolders stay.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.path() != keep && entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
  }
}

}  // namespace

fs::path updates_folder(const fs::path& data_dir) { return data_dir / "updates"; }

UpdateResult<fs::path> save_package(const fs::path& data_dir, std::string_view name, std::string_view bytes) {
  const fs::path folder = updates_folder(data_dir);
  if (auto created = velmoranth_core::platform::create_private_folder(folder); !created) {
    return save_error(folder, created.error());
  }

  const fs::path target = folder / fs::path(std::u8string(name.begin(), name.end()));
  fs::path partial = target;
  // Appends to the file name itself, so "a.deb" becomes "a.deb.part" in the same folder.
  partial += partial_suffix;
  // Only the target is spared, so a partial file left by an earlier run goes too.
  remove_other_files(folder, target);
  if (auto written = velmoranth_core::platform::replace_file(target, partial, bytes); !written) {
    std::error_code ignored;
    // The result of this clean-up is ignored so that the write error is the one reported.
    fs::remove(partial, ignored);
    return save_error(target, written.error());
  }
  return target;
}

}  // namespace velmoranth_desktop_lib::updater
