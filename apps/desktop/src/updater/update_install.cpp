/*
 * Chains the update steps so that each feeds the next: the checked address gives the bytes, the
 * bytes and signature give the trusted comment, and the saved path goes to the opener. The first
 * error ends the chain and is returned to the caller. Progress fractions for the pages are
 * formatted separately.
 */
#include "updater/update_install.hpp"

#include <fmt/format.h>

#include <cmath>
#include <system_error>

#include "updater/minisign.hpp"
#include "updater/package_file.hpp"
#include "updater/release_comment.hpp"
#include "updater/update_address.hpp"

namespace velmoranth_desktop_lib::updater {

UpdateStatus download_and_install(const Updater& updater, const AvailableUpdate& update,
                                  const ProgressHandler& progress) {
  const UpdaterSettings& settings = updater.settings;
  // Checked before any request, so a build without an installer downloads nothing.
  if (!settings.open_package) return other_update_error("this build has no installer for update packages");
  // From an HTTPS feed, no package comes over plain HTTP: a feed must not make this program ask local
  // services for anything.
  const bool plain_loopback_allowed = is_plain_loopback_address(update.feed_url);
  if (auto allowed =
          check_request_address(update.package.url, "update package address", plain_loopback_allowed);
      !allowed.ok()) {
    return allowed.error();
  }
  auto package = download_package(update.package.url, plain_loopback_allowed, settings.http,
                                  settings.max_package_bytes, progress);
  if (!package.ok()) return package.error();
  // The comment comes out of the signature check itself, so the version and target are compared
  // only after that check has passed.
  const auto comment = verify_package_signature(package.value(), update.package.signature, settings.pubkey);
  if (!comment.ok()) return comment.error();
  if (auto bound = check_release_comment(comment.value(), update.version, update.package_targets);
      !bound.ok()) {
    return bound.error();
  }
  auto saved = save_package(settings.data_dir, package_file_name(update.package.url), package.value());
  if (!saved.ok()) return saved.error();
  if (auto opened = settings.open_package(saved.value()); !opened) {
    // A failed removal is ignored so that the caller still gets the opener's error.
    std::error_code ignored;
    std::filesystem::remove(saved.value(), ignored);
    return other_update_error("the update package cannot be opened: " + opened.error().full());
  }
  return std::monostate{};
}

std::string progress_payload(std::uint64_t downloaded, std::uint64_t total) {
  const double quotient = static_cast<double>(downloaded) / static_cast<double>(total);
  // A total of 0 gives NaN for 0 / 0 and infinity for 5 / 0, which JSON cannot hold; 1 of 4 gives
  // 0.25.
  if (!std::isfinite(quotient)) return "null";
  return fmt::format("{}", quotient);
}

}  // namespace velmoranth_desktop_lib::updater
