/*
 * Fills in, checks and takes apart the addresses the updater works with. Placeholder filling runs
 * on the raw text, so a template need not be a valid URL yet. The scheme check, the loopback test
 * and the package's file name all start from the same libcurl parse, so they agree on where
 * scheme, host and path lie. No function here sends a request or keeps state between calls.
 */
#include "updater/update_address.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <asio/ip/address.hpp>
#include <memory>
#include <optional>

#include "media/file_names.hpp"
#include "util/ascii_case.hpp"
#include "util/hex.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

struct ParsedAddress {
  std::string scheme;
  std::string host;
  std::string path;  // as written, percent-encoding kept
};

// libcurl allocates the text, so an owner frees it with curl_free once it has been copied into the
// returned string. A part that cannot be read gives nullopt, and the caller decides whether it is
// required.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, CurlTextFree> owned(raw);
  return std::string(raw);
}

std::optional<ParsedAddress> parse_address(std::string_view address) {
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return std::nullopt;
  // curl_url_set reads up to a null character, which a string_view need not have at its end.
  const std::string text(address);
  // The flag also accepts schemes libcurl cannot fetch, so check_request_address answers such an
  // address with "must use https" and not with "is not a valid URL".
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(url.get(), CURLUPART_HOST, 0);
  auto path = url_part(url.get(), CURLUPART_PATH, 0);
  if (!scheme || !host) return std::nullopt;
  return ParsedAddress{std::move(*scheme), std::move(*host), path.value_or("")};
}

// Only literal IP addresses count: a name such as "localhost" does not parse as one and gives
// false, without any lookup. A URL carries an IPv6 host in brackets, so "[::1]" is cut to "::1"
// before parsing.
bool is_loopback_ip(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::error_code error;
  const asio::ip::address ip = asio::ip::make_address(host, error);
  return !error && ip.is_loopback();
}

// The placeholder name when `text` starts with one in plain or percent-encoded braces, and its length.
struct PlaceholderMatch {
  std::string_view name;
  std::size_t length = 0;
};

// Looks only at the start of the text. Opening and closing braces must be of the same form, and
// the closing ones must follow the name directly, so a longer word that begins with a known name
// does not match. The braces ignore case for the sake of "%7b"; the names do not.
std::optional<PlaceholderMatch> match_placeholder(std::string_view text) {
  static constexpr std::string_view names[] = {"current_version", "target", "arch", "bundle_type"};
  static constexpr std::pair<std::string_view, std::string_view> braces[] = {{"{{", "}}"},
                                                                             {"%7B%7B", "%7D%7D"}};
  for (const auto& [open, close] : braces) {
    if (!velmoranth_core::util::starts_with_ignoring_ascii_case(text, open)) continue;
    for (const std::string_view name : names) {
      const std::string_view rest = text.substr(open.size());
      if (rest.starts_with(name) &&
          velmoranth_core::util::starts_with_ignoring_ascii_case(rest.substr(name.size()), close)) {
        // The length covers the braces as written: "{{arch}}" gives 2 + 4 + 2 = 8,
        // "%7B%7Barch%7D%7D" gives 6 + 4 + 6 = 16. The name points into the static table, so it
        // does not depend on the text's lifetime.
        return PlaceholderMatch{name, open.size() + name.size() + close.size()};
      }
    }
  }
  return std::nullopt;
}

// Every "%XX" becomes its byte, whatever it is (the file-name rules deal with it); a "%" without two hex
// digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  using velmoranth_core::util::hex_digit_value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. For "%41" the digits 4 and 1 give 4 * 16 + 1 = 65, the
    // letter "A".
    const auto high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : std::nullopt;
    const auto low = high ? hex_digit_value(text[i + 2]) : std::nullopt;
    if (!low) {
      decoded += text[i];
      continue;
    }
    decoded += static_cast<char>(*high * 16 + *low);
    // The loop's own step passes the third character. Decoded bytes are not read again, so "%2541"
    // becomes "%41" and stays so.
    i += 2;
  }
  return decoded;
}

}  // namespace

std::string fill_placeholders(std::string_view address, const BuildTarget& target,
                              std::string_view current_version) {
  std::string filled;
  filled.reserve(address.size());
  while (!address.empty()) {
    const auto match = match_placeholder(address);
    if (!match) {
      // Moving on by one character keeps unknown placeholders as written and still finds one that
      // starts later: "{{{arch}}" keeps its first brace and fills in the rest. Filled-in values go
      // straight to the output, so braces inside them are not expanded.
      filled += address.front();
      address.remove_prefix(1);
      continue;
    }
    if (match->name == "current_version")
      filled += current_version;
    else if (match->name == "target")
      filled += target.os;
    else if (match->name == "arch")
      filled += target.arch;
    else
      filled += target.bundle_type;
    address.remove_prefix(match->length);
  }
  return filled;
}

bool is_plain_loopback_address(std::string_view address) {
  const auto parsed = parse_address(address);
  return parsed && parsed->scheme == "http" && is_loopback_ip(parsed->host);
}

UpdateStatus check_request_address(std::string_view address, std::string_view what,
                                   bool plain_loopback_allowed) {
  const auto parsed = parse_address(address);
  if (!parsed) return other_update_error(fmt::format("{} {} is not a valid URL", what, address));
  if (parsed->scheme == "https" ||
      (plain_loopback_allowed && parsed->scheme == "http" && is_loopback_ip(parsed->host))) {
    return std::monostate{};
  }
  return other_update_error(fmt::format("{} {} must use https", what, address));
}

std::string package_file_name(std::string_view address) {
  const auto parsed = parse_address(address);
  const std::string path = parsed ? parsed->path : std::string();
  // The path is split before it is decoded, so "a%2Fb" stays one segment and its decoded slash
  // reaches the sanitiser. Without any "/" the search gives npos, and npos + 1 wraps to 0, which
  // takes the whole path.
  const std::string segment = percent_decode(path.substr(path.find_last_of('/') + 1));
  const std::string name = velmoranth_core::media::sanitize_file_name(segment);
  // The sanitiser's own stand-in for an empty name says nothing about what the package is.
  return name == "file" && segment != "file" ? "velmoranth-update" : name;
}

}  // namespace velmoranth_desktop_lib::updater
