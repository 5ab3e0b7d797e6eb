/*
 * Finds out whether a newer version is on offer. build_updater turns the settings into a checked
 * Updater, which check_for_update needs; that asks the configured addresses in order, fetches each
 * feed into memory under a size limit and compares its version with the running one. The first
 * address that gives a usable answer settles the matter, even if a later one would offer a higher
 * version. Errors from single addresses are held back and come out only when none has settled it.
 */
#include "updater/update_check.hpp"

#include <fmt/format.h>

#include "updater/http_client.hpp"
#include "updater/update_address.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

constexpr long no_content = 204;

UpdateError feed_too_large() { return other_update_error("update feed larger than 1 MiB"); }

// What one address gave: the feed's bytes, no update, or nothing worth recording.
struct FeedAnswer {
  // The body is filled only for Feed.
  enum class Kind { Feed, NoUpdate, Skipped } kind;
  std::string body;
};

UpdateResult<FeedAnswer> fetch_feed(const std::string& url, const HttpLimits& limits) {
  std::string body;
  // Tells the receiver's own refusal of a status apart from a request that really failed: the
  // first only skips the address, the second is recorded as an error.
  bool refused_status = false;
  const BodyReceiver receive = [&](const HttpResponseHead& head,
                                   std::string_view chunk) -> std::optional<UpdateError> {
    if (!is_success_status(head.status)) {
      refused_status = true;
      return UpdateError{UpdateErrorKind::HttpStatus, fmt::format("status {}", head.status)};
    }
    // A declared length over the limit ends the transfer before its bytes are stored. The length
    // may be absent, so the next check counts what really arrives.
    if (head.content_length && *head.content_length > max_feed_bytes) return feed_too_large();
    // The body never exceeds the limit, so the subtraction cannot wrap. With 1,000 bytes of room
    // left, a chunk of 1,000 fits and one of 1,001 fails.
    if (chunk.size() > max_feed_bytes - body.size()) return feed_too_large();
    body.append(chunk);
    return std::nullopt;
  };
  // The configured address may itself be plain HTTP to a loopback address, as the tests set it.
  auto head = http_get({url, "application/json", limits, true}, receive);
  if (refused_status) return FeedAnswer{FeedAnswer::Kind::Skipped, {}};
  if (!head.ok()) return head.error();
  // 204 must be picked out before the body is used as a feed, since its empty body would fail to
  // parse.
  if (head.value().status == no_content) return FeedAnswer{FeedAnswer::Kind::NoUpdate, {}};
  // Reached with such a status only when the receiver was not called for it, as refused_status
  // would have been set otherwise.
  if (!is_success_status(head.value().status)) return FeedAnswer{FeedAnswer::Kind::Skipped, {}};
  return FeedAnswer{FeedAnswer::Kind::Feed, std::move(body)};
}

// The update the feed from `feed_url` offers this build, if its version is newer.
UpdateResult<std::optional<AvailableUpdate>> offered_update(const Updater& updater,
                                                            const std::string& feed_url,
                                                            std::string_view body) {
  auto feed = parse_update_feed(body);
  if (!feed.ok()) return feed.error();
  // The version is compared before the package is looked up, so a feed that is not newer means no
  // update even when it has nothing for this build.
  if (compare_versions(feed.value().semantic_version, updater.current_version) <= 0) {
    return std::optional<AvailableUpdate>();
  }
  // Not const, because the names move into the result when the package came from the feed's top
  // level.
  std::vector<std::string> names = target_names(updater.settings.target);
  auto package = package_for_targets(feed.value(), names);
  if (!package.ok()) return package.error();
  TargetPackage& chosen = package.value();
  return std::optional<AvailableUpdate>(
      AvailableUpdate{.version = feed.value().version,
                      .current = updater.settings.current_version,
                      .notes = feed.value().notes,
                      .package = std::move(chosen.location),
                      .package_targets = chosen.target ? std::vector<std::string>{std::move(*chosen.target)}
                                                       : std::move(names),
                      .feed_url = feed_url});
}

}  // namespace

UpdateResult<Updater> build_updater(const UpdaterSettings& settings) {
  // Tested first, so that settings without an address give NoEndpoint whatever else is wrong with
  // them; the background loop ends on that kind.
  if (settings.endpoints.empty())
    return UpdateError{UpdateErrorKind::NoEndpoint, "no update address is configured"};
  auto current = parse_semantic_version(settings.current_version);
  if (!current) {
    return other_update_error(
        fmt::format("running version `{}` is not a semantic version", settings.current_version));
  }
  if (settings.data_dir.empty()) return other_update_error("the folder for update packages is unknown");
  return Updater{settings, std::move(*current)};
}

UpdateResult<std::optional<AvailableUpdate>> check_for_update(const Updater& updater) {
  const UpdaterSettings& settings = updater.settings;
  std::optional<UpdateError> recorded;
  for (const std::string& endpoint : settings.endpoints) {
    const std::string url = fill_placeholders(endpoint, settings.target, settings.current_version);
    auto answer = fetch_feed(url, settings.http);
    if (!answer.ok()) {
      // A later error replaces this one, while a skipped address leaves it alone: a failed
      // connection followed by a 404 reports the connection, and 404s alone lead to
      // ReleaseNotFound.
      recorded = answer.error();
      continue;
    }
    if (answer.value().kind == FeedAnswer::Kind::Skipped) continue;
    if (answer.value().kind == FeedAnswer::Kind::NoUpdate) return std::optional<AvailableUpdate>();
    auto offered = offered_update(updater, url, answer.value().body);
    if (offered.ok()) return offered;
    recorded = offered.error();
  }
  if (recorded) return *recorded;
  return UpdateError{UpdateErrorKind::ReleaseNotFound, "no update address answered with an update feed"};
}

UpdateInfo update_info(const AvailableUpdate& update) {
  return {update.version, update.current, update.notes};
}

}  // namespace velmoranth_desktop_lib::updater
