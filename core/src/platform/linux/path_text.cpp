#include "platform/path_text.hpp"

#include "util/utf8.hpp"

namespace velmoranth_core::platform {

// A Linux path is any bytes: each ill-formed sequence becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) { return util::utf8_lossy(path.native()); }

}  // namespace velmoranth_core::platform
