#pragma once

#include <span>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"

namespace velmoranth_desktop_lib::updater {

// The trusted comment a release's package is signed with: "velmoranth <version> <target>", the version as
// the feed gives it and the target name of the feed's "platforms" key.
std::string release_comment(std::string_view version, std::string_view target);

// A signature proves the bytes only. Bound to the offer through its trusted comment, it keeps a feed from
// passing off an older signed package as the offered version, or one signed for another target. Fails (kind
// Other) unless the verified comment is the release comment of `version` and one of `targets`.
UpdateStatus check_release_comment(std::string_view comment, std::string_view version,
                                   std::span<const std::string> targets);

}  // namespace velmoranth_desktop_lib::updater
