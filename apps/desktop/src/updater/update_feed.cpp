/*
 * Reads the update feed's JSON and picks this build's package from it. parse_update_feed goes from
 * bytes to a JSON document, then to fields, then to a parsed version, and stops at the first step
 * that fails. A feed it returns has "platforms" or a top-level package, and package_for_targets
 * relies on that. Decoding errors travel as the JSON helpers' Result and become an UpdateError
 * only at the public function.
 */
#include "updater/update_feed.hpp"

#include <fmt/format.h>

#include "util/json.hpp"
#include "util/json_fields.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

namespace json = velmoranth_core::util::json;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

Result<PackageLocation> read_location(const json::Value& value) {
  PackageLocation location;
  VM_TRY_STATUS(json::decode_fields(value, "struct PlatformPackage",
                                    {{"url", true, json::into(location.url, json::as_text)},
                                     {"signature", true, json::into(location.signature, json::as_text)}}));
  return location;
}

Result<std::vector<std::pair<std::string, PackageLocation>>> read_platforms(const json::Value& value) {
  VM_TRY_STATUS(json::expect_object(value, "a map of targets"));
  std::vector<std::pair<std::string, PackageLocation>> platforms;
  for (const auto& member : value.members()) {
    for (const auto& [name, location] : platforms) {
      // A repeated target is an error because the lookup takes the first match and would silently
      // ignore the second. The search is linear over the targets read so far, which keeps them in
      // feed order.
      if (name == member.name) {
        return json::decode_error(fmt::format("duplicate field `{}`", member.name), member.name_end);
      }
    }
    VM_TRY(PackageLocation location, read_location(member.value));
    platforms.emplace_back(member.name, std::move(location));
  }
  return platforms;
}

// Null reads as absent, as for the optional texts.
template <typename T>
std::function<Status(const json::Value&)> into_optional(std::optional<T>& target,
                                                        Result<T> (*read)(const json::Value&)) {
  // The returned function holds a reference to the target, so it must not outlive it; read_feed
  // uses it only within one decode_fields call. Null returns early and leaves the target as it
  // was, which is empty for a fresh feed.
  return [&target, read](const json::Value& value) -> Status {
    if (value.is_null()) return {};
    VM_TRY(target, read(value));
    return {};
  };
}

Status read_feed(const json::Value& document, UpdateFeed& feed) {
  // Both texts go to locals first, because only the pair makes a package: a feed with "url" but no
  // "signature" is treated as having no top-level package.
  std::optional<std::string> url;
  std::optional<std::string> signature;
  // Decoded so that a wrong type is reported; the value itself is not kept.
  std::optional<std::string> pub_date;
  VM_TRY_STATUS(json::decode_fields(document, "struct UpdateFeed",
                                    {{"version", true, json::into(feed.version, json::as_text)},
                                     {"notes", false, json::into(feed.notes, json::as_optional_text)},
                                     {"pub_date", false, json::into(pub_date, json::as_optional_text)},
                                     {"platforms", false, into_optional(feed.platforms, &read_platforms)},
                                     {"url", false, json::into(url, json::as_optional_text)},
                                     {"signature", false, json::into(signature, json::as_optional_text)}}));
  if (url && signature) feed.package = PackageLocation{std::move(*url), std::move(*signature)};
  return {};
}

}  // namespace

UpdateResult<UpdateFeed> parse_update_feed(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return other_update_error("invalid update feed: " + document.error().outer());
  UpdateFeed feed;
  if (auto read = read_feed(*document, feed); !read) {
    return other_update_error("invalid update feed: " + read.error().outer());
  }
  auto version = parse_semantic_version(feed.version);
  if (!version)
    return other_update_error(
        fmt::format("update feed version `{}` is not a semantic version", feed.version));
  feed.semantic_version = std::move(*version);
  // An empty "platforms" object counts as present and passes here; the lookup then finds no
  // package in it.
  if (!feed.platforms && !feed.package) {
    return other_update_error("update feed has neither \"platforms\" nor \"url\" and \"signature\"");
  }
  return feed;
}

UpdateResult<TargetPackage> package_for_targets(const UpdateFeed& feed,
                                                std::span<const std::string> target_names) {
  // Without "platforms" the package must be there, so the feed has to come from parse_update_feed.
  // Once "platforms" is present, the top-level package is not used, even when no target matches.
  if (!feed.platforms) return TargetPackage{*feed.package, std::nullopt};
  // The build's own order decides, not the feed's: for the names "a", "b" and a feed listing "b"
  // before "a", the package of "a" is taken.
  for (const std::string& target : target_names) {
    for (const auto& [name, location] : *feed.platforms) {
      if (name == target) return TargetPackage{location, name};
    }
  }
  std::string names;
  // The separator is left out while the list is empty, so "a" and "b" give "a, b".
  for (const std::string& target : target_names) names += (names.empty() ? "" : ", ") + target;
  return other_update_error(fmt::format("update feed has no package for {}", names));
}

}  // namespace velmoranth_desktop_lib::updater
