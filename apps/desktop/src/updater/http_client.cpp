/*
 * Performs one blocking GET through libcurl and hands the body to the caller's receiver piece by
 * piece. The address is checked before a libcurl handle exists; then a Transfer on the stack is
 * shared with the header and body callbacks through their context pointers. The header callback
 * keeps the announced length, the body callback stores the receiver's error, and http_get turns
 * that error, a libcurl failure or the final head into its result.
 */
#include "updater/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <limits>
#include <memory>
#include <new>

#include "updater/update_address.hpp"
#include "util/ascii_case.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

constexpr long max_redirects = 10;

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's global set-up is not safe while other threads use it; done once, before the first handle.
void init_curl_once() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until it is done.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint64_t> plain_unsigned(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication so that it cannot wrap: at value 1844674407370955161, digit
    // 5 still fits the 64-bit maximum 18446744073709551615, while digit 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// libcurl passes a header line with its line end, so " 1234\r\n" has to become "1234" before
// plain_unsigned, which accepts digits only.
std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct Transfer {
  CURL* easy = nullptr;
  const BodyReceiver* receive = nullptr;
  HttpResponseHead head;
  // Content-Length of the response whose header lines are arriving; each response of a redirect chain
  // starts afresh.
  std::optional<std::uint64_t> content_length;
  std::optional<UpdateError> stopped;
};

HttpResponseHead final_head(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  return {status, transfer.content_length};
}

// The data has no terminating null, so the view is built from the length. Returning less than that
// length would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer.content_length.reset();
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    if (velmoranth_core::util::equals_ignoring_ascii_case(line.substr(0, colon), "content-length")) {
      transfer.content_length = plain_unsigned(trim_header_space(line.substr(colon + 1)));
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  // Only the final response's body arrives here: libcurl skips the bodies of redirects it follows.
  transfer.head = final_head(transfer);
  // Nothing may unwind through libcurl's frames.
  try {
    transfer.stopped = (*transfer.receive)(transfer.head, std::string_view(data, size * count));
  } catch (const std::bad_alloc&) {
    transfer.stopped = other_update_error("out of memory while receiving the update");
  } catch (...) {
    transfer.stopped = other_update_error("the update transfer failed inside its receiver");
  }
  // A count of 0 for a non-empty piece makes libcurl abort with a write error; http_get then finds
  // the reason in `stopped`.
  return transfer.stopped ? 0 : size * count;
}

}  // namespace

bool is_success_status(long status) { return status >= 200 && status <= 299; }

UpdateResult<HttpResponseHead> http_get(const HttpGet& request, const BodyReceiver& receive) {
  if (auto allowed = check_request_address(request.url, "address", request.plain_loopback_allowed);
      !allowed.ok()) {
    return allowed.error();
  }
  init_curl_once();
  const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  const std::string accept = "Accept: " + request.accept;
  // libcurl keeps the pointer to this list and does not copy it, so the list has to live until the
  // transfer has ended.
  const std::unique_ptr<curl_slist, HeaderListFree> headers(curl_slist_append(nullptr, accept.c_str()));
  if (!easy || !headers) return UpdateError{UpdateErrorKind::HttpClient, "the HTTP client cannot start"};

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.receive = &receive;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* const e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Velmoranth updater");
  // Plain HTTP needs both the permission and a loopback address. Redirects stay on HTTPS even when
  // the first address was plain.
  const bool plain = request.plain_loopback_allowed && is_plain_loopback_address(request.url);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would affect the other threads of the
  // process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect_timeout.count()));
  // Ends a transfer whose speed stays below the limit for the given time. No total time is set, so
  // a slow but steady download can finish.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.limits.low_speed_bytes));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.low_speed_time.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode code = curl_easy_perform(e);
  // The receiver's error goes first: stopping the transfer also makes libcurl report a write
  // error, which would hide the real reason.
  if (transfer.stopped) return *transfer.stopped;
  if (code != CURLE_OK) {
    // libcurl does not fill the buffer for every failure; the general text of the code stands in
    // then.
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return UpdateError{UpdateErrorKind::HttpClient, fmt::format("GET {}: {}", request.url, detail)};
  }
  // A status such as 404 is no libcurl failure here, so it is for the caller to judge the status.
  return final_head(transfer);
}

}  // namespace velmoranth_desktop_lib::updater
