/*
 * Works out which feeds, key and target the updater uses. Preprocessor branches fix the target at
 * compile time, while the addresses and key are chosen at run time between built-in values and
 * environment variables. The default settings take over that choice and leave the remaining
 * members at their initializers.
 */
#include "updater/updater_settings.hpp"

#include <cstdlib>

#include "util/white_space.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

// Empty items are dropped: "a, ,b" gives "a" and "b", and an empty list gives no endpoints.
std::vector<std::string> split_endpoints(std::string_view list) {
  std::vector<std::string> endpoints;
  for (;;) {
    const std::size_t comma = list.find(',');
    // With no comma left, find returns npos and substr takes the whole rest, so the last item is
    // kept before the loop returns.
    const std::string_view item = velmoranth_core::util::trim_white_space(list.substr(0, comma));
    if (!item.empty()) endpoints.emplace_back(item);
    if (comma == std::string_view::npos) return endpoints;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

BuildTarget this_build_target() {
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#else
#error "no update target is defined for this processor"
#endif
#ifdef _WIN32
  return {"windows", arch, "nsis"};
#else
  return {"linux", arch, "deb"};
#endif
}

std::vector<std::string> target_names(const BuildTarget& target) {
  return {target.os + "-" + target.arch + "-" + target.bundle_type, target.os + "-" + target.arch};
}

// A null variable means unset. Each is judged alone, so endpoints from the environment can go with
// the built-in key.
UpdateSource update_source_from(std::string_view built_in_endpoints, std::string_view built_in_pubkey,
                                const char* endpoints_variable, const char* pubkey_variable) {
  return {split_endpoints(endpoints_variable != nullptr ? endpoints_variable : built_in_endpoints),
          std::string(velmoranth_core::util::trim_white_space(pubkey_variable != nullptr ? pubkey_variable
                                                                                         : built_in_pubkey))};
}

UpdateSource configured_update_source() {
  // The texts behind getenv's pointers are copied into strings here, so later changes to the
  // environment do not reach the result.
  return update_source_from(VELMORANTH_UPDATE_ENDPOINTS, VELMORANTH_UPDATE_PUBKEY,
                            std::getenv("VELMORANTH_UPDATE_ENDPOINTS"),
                            std::getenv("VELMORANTH_UPDATE_PUBKEY"));
}

UpdaterSettings default_updater_settings() {
  UpdateSource source = configured_update_source();
  UpdaterSettings settings;
  settings.endpoints = std::move(source.endpoints);
  settings.pubkey = std::move(source.pubkey);
  settings.current_version = VELMORANTH_VERSION;
  return settings;
}

}  // namespace velmoranth_desktop_lib::updater
