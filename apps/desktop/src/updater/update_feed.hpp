#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/semantic_version.hpp"
#include "updater/update_error.hpp"

namespace velmoranth_desktop_lib::updater {

// Where one target's package is, and its minisign signature (standard base64 of the signature file).
struct PackageLocation {
  std::string url;
  std::string signature;
};

// The update feed: {"version", "notes"?, "pub_date"?, "platforms"?: {target: {"url", "signature"}},
// "url"?, "signature"?}; null counts as absent, other members are ignored.
struct UpdateFeed {
  std::string version;
  SemanticVersion semantic_version;
  std::optional<std::string> notes;
  // In feed order; present only when the feed has "platforms".
  std::optional<std::vector<std::pair<std::string, PackageLocation>>> platforms;
  // The top-level "url" and "signature", which serve a feed without "platforms".
  std::optional<PackageLocation> package;
};

// Errors (kind Other): not JSON, a member missing or of the wrong type, a version that is not a semantic
// version, a target named twice, and a feed with neither "platforms" nor both top-level texts.
UpdateResult<UpdateFeed> parse_update_feed(std::string_view bytes);

// A feed's package for this build and the "platforms" key it was found under; none for the top-level
// package of a feed without "platforms", which serves any of this build's names.
struct TargetPackage {
  PackageLocation location;
  std::optional<std::string> target;
};

// The package of the first of `target_names` that "platforms" has, or the top-level package of a feed
// without "platforms".
UpdateResult<TargetPackage> package_for_targets(const UpdateFeed& feed,
                                                std::span<const std::string> target_names);

}  // namespace velmoranth_desktop_lib::updater
