#pragma once

#include <optional>
#include <string>
#include <vector>

#include "updater/semantic_version.hpp"
#include "updater/update_error.hpp"
#include "updater/update_feed.hpp"
#include "updater/update_info_json.hpp"
#include "updater/updater_settings.hpp"

namespace velmoranth_desktop_lib::updater {

// The settings of one check or installation, checked: made afresh for each and dropped after it.
struct Updater {
  UpdaterSettings settings;
  SemanticVersion current_version;
};

// Fails with the no-endpoint error when the settings list no address, and (kind Other) when the running
// version is not a semantic version or the folder for packages is unknown.
UpdateResult<Updater> build_updater(const UpdaterSettings& settings);

// An offered update: the feed's version and notes, the running version, and this build's package.
struct AvailableUpdate {
  std::string version;
  std::string current;
  std::optional<std::string> notes;
  PackageLocation package;
  // The targets the package's signature may name: the "platforms" key it came from, or, for a feed's
  // top-level package, each of this build's names.
  std::vector<std::string> package_targets;
  // The address the feed was asked for (the configured one, placeholders filled). Plain HTTP to a loopback
  // address is for tests: the package may come that way only when the feed did.
  std::string feed_url;
};

// Asks each address in turn (placeholders filled, Accept "application/json", at most 1 MiB): status 204 or a
// feed whose version is not above the running one means no update; a feed with a newer version and a package
// for this build is the update. An address answering another status is skipped; one whose request fails or
// whose feed is unusable records its error in place of any earlier one. When no address gave an answer, the
// last recorded error, or the release-not-found error when none was recorded.
UpdateResult<std::optional<AvailableUpdate>> check_for_update(const Updater& updater);

UpdateInfo update_info(const AvailableUpdate& update);

}  // namespace velmoranth_desktop_lib::updater
