#pragma once

// "bridge.files": what lies in the engine's download folder, so that a test compares received files with
// their sources without reaching into the bridge's folders: [{"name","size","sha256"},…] by name, partial
// files included (their names say so).

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace velmoranth_e2e {

velmoranth_core::util::Result<std::string> received_files_json(const std::filesystem::path& download_dir);

}  // namespace velmoranth_e2e
