#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "updater/minisign.hpp"
#include "updater/update_feed.hpp"
#include "util/base64.hpp"

using namespace velmoranth_desktop_lib::updater;

// The update feed and the signature text inside it come from the update server. An accepted feed has a
// version that reads again and equals itself, and a package for some target list, found under one of its
// names; the signature decoder takes the input as the feed's base64 text and, encoded, as a signature file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto feed = parse_update_feed(bytes);
  if (feed.ok()) {
    const auto version = parse_semantic_version(feed.value().version);
    if (!version || compare_versions(*version, feed.value().semantic_version) != 0) std::abort();
    const std::vector<std::string> targets = {"linux-x86_64-deb", "linux-x86_64"};
    const auto package = package_for_targets(feed.value(), targets);
    if (!feed.value().platforms && !package.ok()) std::abort();
    // The key a package was taken from is what its signature must name: always one of the asked names.
    if (package.ok() && package.value().target &&
        std::find(targets.begin(), targets.end(), *package.value().target) == targets.end()) {
      std::abort();
    }
  }
  (void)decode_minisign_signature(bytes);
  (void)decode_minisign_public_key(bytes);
  (void)decode_minisign_signature(velmoranth_core::util::base64_encode(bytes));
  return 0;
}
