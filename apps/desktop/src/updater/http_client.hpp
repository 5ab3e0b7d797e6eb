#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace velmoranth_desktop_lib::updater {

struct HttpGet {
  std::string url;
  std::string accept;  // the Accept header
  HttpLimits limits;
  // Whether `url` may be plain HTTP to a loopback IP address (see check_request_address).
  bool plain_loopback_allowed = false;
};

// The final response, after any redirects.
struct HttpResponseHead {
  long status = 0;
  // From "Content-Length" when it is a plain unsigned decimal number, else absent.
  std::optional<std::uint64_t> content_length;
};

bool is_success_status(long status);

// Takes each piece of the body as libcurl delivers it; an error stops the transfer and becomes its result.
using BodyReceiver =
    std::function<std::optional<UpdateError>(const HttpResponseHead& head, std::string_view chunk)>;

// GET over HTTPS with the system's certificate checks (plain HTTP only to a loopback IP address, and only
// where the request allows it), following redirects to HTTPS addresses only. The head of the final response,
// whatever its status, once the body has ended. A failure of the request or of the transfer is of kind
// HttpClient, an address refused of kind Other.
UpdateResult<HttpResponseHead> http_get(const HttpGet& request, const BodyReceiver& receive);

}  // namespace velmoranth_desktop_lib::updater
