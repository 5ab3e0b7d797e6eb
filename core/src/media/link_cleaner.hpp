#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoranth_core::media {

// The copied text with its tracking query parameters removed, or nothing when the text is not one web link,
// has no query, or loses nothing. Only the query changes; everything else stays byte for byte, and keys are
// compared as written (never percent-decoded).
std::optional<std::string> clean_link(std::string_view text);

// Whether one query piece ("key" or "key=value") is tracking, for a host prepared as `clean_link` prepares
// it: ASCII lower case without one leading "www.".
bool is_tracking_param(std::string_view host, std::string_view piece);

}  // namespace velmoranth_core::media
