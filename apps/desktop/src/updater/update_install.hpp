#pragma once

#include <cstdint>
#include <string>

#include "updater/package_download.hpp"
#include "updater/update_check.hpp"
#include "updater/update_error.hpp"

namespace velmoranth_desktop_lib::updater {

// Downloads the offered package (progress per received piece), verifies its signature with the build's public
// key in memory and checks that the signature's trusted comment names the offered version and the package's
// target (release_comment), and only then saves it to the updates folder and hands it to the build's
// installer (the settings' opener). Nothing is saved or opened when any step before fails; a package that
// cannot be opened is removed again.
UpdateStatus download_and_install(const Updater& updater, const AvailableUpdate& update,
                                  const ProgressHandler& progress);

// The "update-progress" payload: downloaded / total as the shortest text that reads back as the same double,
// or null when the quotient is not finite.
std::string progress_payload(std::uint64_t downloaded, std::uint64_t total);

}  // namespace velmoranth_desktop_lib::updater
