#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace velmoranth_desktop_lib::updater {

// Called once per received piece with its length and the announced total ("Content-Length"), if any.
using ProgressHandler = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total)>;

// The package's bytes, requested with Accept "application/octet-stream" (plain HTTP to a loopback address
// only where allowed, see check_request_address). A status outside 200 to 299 is of kind HttpStatus; a body
// past the announced length or past `max_bytes` stops the transfer (kind Other) before its last piece
// reaches `progress`.
UpdateResult<std::string> download_package(const std::string& url, bool plain_loopback_allowed,
                                           const HttpLimits& limits, std::uint64_t max_bytes,
                                           const ProgressHandler& progress);

// " larger than 512 MiB" and the like: whole mebibytes where the limit is one, bytes otherwise.
std::string size_limit_text(std::uint64_t bytes);

}  // namespace velmoranth_desktop_lib::updater
