/*
 * Builds the text that ties a signature to a version and a target, and accepts a comment only when
 * it equals that text for one of the given targets.
 */
#include "updater/release_comment.hpp"

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace velmoranth_desktop_lib::updater {

std::string release_comment(std::string_view version, std::string_view target) {
  return fmt::format("velmoranth {} {}", version, target);
}

UpdateStatus check_release_comment(std::string_view comment, std::string_view version,
                                   std::span<const std::string> targets) {
  std::string expected;
  for (const std::string& target : targets) {
    const std::string wanted = release_comment(version, target);
    if (comment == wanted) return std::monostate{};
    // Collects the refused candidates for the message, as in "velmoranth 1.2.0 a" or "velmoranth
    // 1.2.0 b". An empty target list always fails.
    expected += fmt::format("{}\"{}\"", expected.empty() ? "" : " or ", wanted);
  }
  // The comment is the signer's text; what reaches the page must be UTF-8.
  return other_update_error(fmt::format("update signature is for \"{}\", not for {}",
                                        velmoranth_core::util::utf8_lossy(comment), expected));
}

}  // namespace velmoranth_desktop_lib::updater
