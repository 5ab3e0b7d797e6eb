#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoranth_desktop_lib::updater {

// A semantic version "MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD]": numbers without leading zeros, identifiers of
// ASCII letters, digits and "-". Build metadata is checked but takes no part in the order.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence order: the three numbers, then a version with a pre-release below the same one without; two
// pre-releases by their identifiers in turn (numeric ones by value and below alphanumeric ones, those by
// ASCII order), a shorter list below a longer one that starts with it.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace velmoranth_desktop_lib::updater
