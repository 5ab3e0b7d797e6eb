/*
 * Downloads an update package into memory by giving http_get a receiver that checks status and
 * sizes before it appends a piece and reports progress. An error from the receiver stops the
 * transfer and comes back as the result of http_get.
 */
#include "updater/package_download.hpp"

#include <fmt/format.h>

#include "updater/http_client.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

UpdateError status_error(long status) {
  return {UpdateErrorKind::HttpStatus, fmt::format("update package request answered with status {}", status)};
}

}  // namespace

std::string size_limit_text(std::uint64_t bytes) {
  if (bytes % mebibyte == 0) return fmt::format("{} MiB", bytes / mebibyte);
  return fmt::format("{} bytes", bytes);
}

UpdateResult<std::string> download_package(const std::string& url, bool plain_loopback_allowed,
                                           const HttpLimits& limits, std::uint64_t max_bytes,
                                           const ProgressHandler& progress) {
  const UpdateError too_large =
      other_update_error("update package larger than " + size_limit_text(max_bytes));
  const UpdateError longer_than_announced = other_update_error("update package larger than announced");
  std::string package;
  const BodyReceiver receive = [&](const HttpResponseHead& head,
                                   std::string_view chunk) -> std::optional<UpdateError> {
    if (!is_success_status(head.status)) return status_error(head.status);
    if (package.empty()) {
      if (head.content_length && *head.content_length > max_bytes) return too_large;
      // An honest announcement saves the copies of growing; a false one costs at most the limit.
      if (head.content_length) package.reserve(*head.content_length);
    }
    // With 10 bytes announced and 8 held, a piece of 3 exceeds the remaining 2 and is refused
    // whole.
    if (head.content_length && chunk.size() > *head.content_length - package.size())
      return longer_than_announced;
    // Also covers a response without an announced length. Earlier pieces passed this same check,
    // so the package is never above the limit and the subtraction cannot wrap.
    if (chunk.size() > max_bytes - package.size()) return too_large;
    package.append(chunk);
    progress(chunk.size(), head.content_length);
    return std::nullopt;
  };
  auto head = http_get({url, "application/octet-stream", limits, plain_loopback_allowed}, receive);
  if (!head.ok()) return head.error();
  // A response without a body may never reach the receiver, so its status is checked here as well.
  if (!is_success_status(head.value().status)) return status_error(head.value().status);
  return package;
}

}  // namespace velmoranth_desktop_lib::updater
