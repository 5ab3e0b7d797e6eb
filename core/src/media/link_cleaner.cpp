/*
 * Splits a copied link into base, query and fragment, drops the query pieces that count as
 * tracking and joins the rest again. clean_link prepares the host once, then asks
 * is_tracking_param about each piece; that function tries the keys that count on every host before
 * the rules of single services. The tables are constant and nothing else is kept between calls.
 * Whenever there is nothing to remove the answer is nullopt, so a returned string differs from the
 * trimmed link.
 */
#include "media/link_cleaner.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "util/ascii_case.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::media {

namespace {

// Compared after ASCII lower-casing.
constexpr std::array<std::string_view, 20> global_keys = {
    "spm",    "igsh",   "gclid",  "dclid",  "yclid",  "_hsmi",   "fbclid",  "gbraid",  "wbraid",  "twclid",
    "ttclid", "mc_cid", "mc_eid", "_hsenc", "igshid", "msclkid", "mkt_tok", "ref_src", "ref_url", "li_fat_id",
};

// Keys of a few services that mark shares and referrals, compared case-sensitively and only on that
// service's hosts. Hosts are written as the cleaner prepares them (lower case, no leading "www.").
struct SiteRule {
  // Matched whole, so a subdomain needs its own entry, as "m.youtube.com" has beside
  // "youtube.com".
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> key_prefixes;
};

const std::array<SiteRule, 7>& site_rules() {
  // Built on the first call and shared from then on.
  static const std::array<SiteRule, 7> rules = {{
      {{"youtube.com", "m.youtube.com", "youtu.be", "music.youtube.com"}, {"si", "pp", "feature"}, {}},
      {{"open.spotify.com"}, {"si", "context"}, {}},
      {{"x.com", "twitter.com", "mobile.twitter.com"}, {"s", "t"}, {}},
      {{"instagram.com", "threads.net", "threads.com"}, {"img_index"}, {}},
      {{"tiktok.com", "vm.tiktok.com"}, {"_r", "_t", "sender_device", "is_from_webapp"}, {}},
      {{"amazon.com", "amazon.co.jp", "amazon.de", "amazon.co.uk"},
       {"ref", "psc", "content-id"},
       {"pd_rd_", "pf_rd_"}},
      {{"coupang.com", "m.coupang.com", "link.coupang.com"},
       {"src", "spec", "ctag", "wRef", "lptag", "itime", "wPcid", "wTime", "subid", "addtag", "pageid",
        "traceid", "pageType", "redirect", "pageValue", "requestid", "isAddedCart"},
       {}},
  }};
  return rules;
}

bool contains(const std::vector<std::string_view>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A user part or a port stays in the host on purpose: such a host then matches no site rule.
std::string prepared_host(std::string_view base) {
  // Relies on clean_link having checked the scheme: without a "://", npos + 3 would wrap to 2 and
  // cut the text there.
  constexpr std::string_view separator = "://";
  std::string_view rest = base.substr(base.find(separator) + separator.size());
  rest = rest.substr(0, rest.find(separator));
  rest = rest.substr(0, rest.find('/'));
  std::string host = util::ascii_lower(rest);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

}  // namespace

bool is_tracking_param(std::string_view host, std::string_view piece) {
  const std::string_view key = piece.substr(0, piece.find('='));
  // Empty pieces, as in "a=1&&b=2", and pieces such as "=x" are kept, so they come through
  // unchanged.
  if (key.empty()) return false;

  const std::string lower_key = util::ascii_lower(key);
  if (lower_key.starts_with("utm_") ||
      std::find(global_keys.begin(), global_keys.end(), lower_key) != global_keys.end()) {
    return true;
  }
  for (const SiteRule& rule : site_rules()) {
    if (!contains(rule.hosts, host)) continue;
    if (contains(rule.keys, key)) return true;
    for (const auto prefix : rule.key_prefixes) {
      if (key.starts_with(prefix)) return true;
    }
  }
  return false;
}

std::optional<std::string> clean_link(std::string_view text) {
  const std::string_view link = util::trim_white_space(text);
  if (!link.starts_with("http://") && !link.starts_with("https://")) return std::nullopt;
  if (util::contains_white_space(link)) return std::nullopt;

  // The fragment is cut off first, so that a "?" behind the "#" does not start a query.
  const std::size_t hash = link.find('#');
  const std::string_view head = link.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : link.substr(hash);
  const std::size_t question = head.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const std::string_view base = head.substr(0, question);
  std::string_view query = head.substr(question + 1);
  const std::string host = prepared_host(base);

  std::vector<std::string_view> kept;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!is_tracking_param(host, piece)) kept.push_back(piece);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }

  std::string cleaned(base);
  if (!kept.empty()) {
    cleaned += '?';
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) cleaned += '&';
      cleaned += kept[i];
    }
  }
  cleaned += fragment;
  if (cleaned == link) return std::nullopt;
  return cleaned;
}

}  // namespace velmoranth_core::media
