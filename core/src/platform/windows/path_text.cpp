#include "platform/path_text.hpp"

#include "platform/windows/wide_text.hpp"

namespace velmoranth_core::platform {

// A Windows path is UTF-16 units that need not pair up: each unpaired surrogate becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) { return windows::utf8_from_wide(path.native()); }

}  // namespace velmoranth_core::platform
