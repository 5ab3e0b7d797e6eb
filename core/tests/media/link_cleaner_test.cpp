/*
 * Checks the link cleaner from two sides. Whole links go through clean_link, which gives back the
 * shortened text, or nothing when no part of the query had to go; single query pieces go through
 * is_tracking_param together with a bare host. Some keys count on any host and ignore case, while
 * others count on listed hosts and must match as written. The expected keys and hosts are plain
 * tables that the tests walk, so a new rule means a new table entry here as well as in the
 * cleaner.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/link_cleaner.hpp"

using velmoranth_core::media::clean_link;
using velmoranth_core::media::is_tracking_param;

namespace {

// One input and what clean_link must make of it; `what` is printed when the check fails, to tell
// the rows apart.
struct LinkCase {
  std::string_view what;
  std::string_view input;
  // Empty means that clean_link must return nothing, which differs from returning a text equal to
  // the input.
  std::optional<std::string_view> cleaned;
};

// A readable name for the empty optional, so rows that expect no change stand out in the table.
constexpr std::nullopt_t unchanged = std::nullopt;

// Each row pins one rule of splitting the query at '&'. In "a=1&&utm_x=2&" the pieces are "a=1",
// "", "utm_x=2" and ""; dropping the third and joining the rest gives "a=1&&", so empty pieces
// survive. When no piece is left the '?' goes too. White space around the link is trimmed just
// when a key was removed as well, and white space inside makes the text no link at all. A port or
// user part stops the site keys from matching, yet the global ones still go, as the
// youtube.com:443 row shows.
const LinkCase link_cases[] = {
    {"global keys among others", "https://example.com/p?utm_source=a&id=7&fbclid=b",
     "https://example.com/p?id=7"},
    {"global keys ignore case, '?' goes with the last piece", "https://example.com/p?UTM_Medium=x&Gclid=y",
     "https://example.com/p"},
    {"bare global key without '='", "http://example.com/?spm", "http://example.com/"},
    {"site key on its host", "https://www.youtube.com/watch?v=abc&si=abc",
     "https://www.youtube.com/watch?v=abc"},
    {"site keys are case-sensitive", "https://youtu.be/abc?Si=abc", unchanged},
    {"site key on another host", "https://example.com/watch?v=abc&si=abc", unchanged},
    {"one-letter keys with and without value", "https://x.com/u/status/1?s=20&t&S=1&T",
     "https://x.com/u/status/1?S=1&T"},
    {"prefix keys", "https://www.amazon.co.jp/dp/B0?pd_rd_w=1&pf_rd_p=2&pd_rd=1&ref=x",
     "https://www.amazon.co.jp/dp/B0?pd_rd=1"},
    {"prefix keys on another host", "https://example.com/dp?pd_rd_w=1", unchanged},
    {"mixed-case site key", "https://link.coupang.com/a?wRef=1&wref=2", "https://link.coupang.com/a?wref=2"},
    {"empty pieces alone", "https://example.com/?a=1&&b=2&", unchanged},
    {"empty pieces stay where they were", "https://example.com/?a=1&&utm_x=2&", "https://example.com/?a=1&&"},
    {"empty key", "https://example.com/?=gclid", unchanged},
    {"';' separates nothing", "https://example.com/?a=1;gclid=2", unchanged},
    {"';' inside a removed value", "https://example.com/?gclid=2;a=1", "https://example.com/"},
    {"fragment kept verbatim", "https://example.com/p?utm_source=x#top", "https://example.com/p#top"},
    {"'?' after '#' belongs to the fragment", "https://example.com/p#top?utm_source=x", unchanged},
    {"fragment with its own query", "https://example.com/p?gclid=1&a=2#x?utm_source=3",
     "https://example.com/p?a=2#x?utm_source=3"},
    {"host in capitals, base left as written", "https://WWW.YouTube.COM/watch?si=1",
     "https://WWW.YouTube.COM/watch"},
    {"only one 'www.' is removed", "https://www.www.youtube.com/watch?si=1", unchanged},
    {"a port disables site keys", "https://youtube.com:443/watch?si=1&utm_a=2",
     "https://youtube.com:443/watch?si=1"},
    {"a user part disables site keys", "https://me@youtube.com/watch?si=1", unchanged},
    {"host ends at the first '/'", "https://example.com/go/https://youtube.com?si=1", unchanged},
    {"surrounding white space trimmed from the result", " \thttps://example.com/?gclid=1&a=2\n",
     "https://example.com/?a=2"},
    {"surrounding white space alone changes nothing", "  https://example.com/?a=1  ", unchanged},
    {"non-ASCII white space at the end", "https://example.com/?gclid=1\u00A0", "https://example.com/"},
    {"words around the link", "see https://example.com/?gclid=1 now", unchanged},
    {"link over two lines", "https://example.com/?a=1\n&gclid=2", unchanged},
    {"non-ASCII white space inside", "https://example.com/?gclid=1\u3000&a=2", unchanged},
    {"percent-encoded key", "https://example.com/?%75tm_source=x", unchanged},
    {"scheme in capitals", "HTTPS://example.com/?gclid=1", unchanged},
    {"not a web link", "ftp://example.com/?gclid=1", unchanged},
    {"no query", "https://example.com/path", unchanged},
    {"scheme only", "https://", unchanged},
    {"nothing to remove", "https://example.com/search?q=a&page=2", unchanged},
};

}  // namespace

TEST(LinkCleaner, CleansOnlyTheQueryOfASingleLink) {
  for (const auto& [what, input, cleaned] : link_cases) {
    const std::optional<std::string> result = clean_link(input);
    // The two outcomes are compared apart: a text must match exactly, while an unchanged link must
    // give an empty optional and not a copy of the input.
    if (cleaned) {
      EXPECT_EQ(result, std::optional<std::string>(*cleaned)) << what << ": " << input;
    } else {
      EXPECT_EQ(result, std::nullopt) << what << ": " << input;
    }
  }
}

// Every service's hosts are written so that a link as people copy it (with "www." and capitals) matches.
TEST(LinkCleaner, EverySiteHostMatchesAsCopied) {
  // One key for each host is enough here, because this test is about matching the host; the full
  // key lists are walked in EveryKeyOfTheRules.
  const std::pair<std::string_view, std::string_view> host_and_key[] = {
      {"youtube.com", "feature"},    {"m.youtube.com", "pp"},         {"youtu.be", "si"},
      {"music.youtube.com", "si"},   {"open.spotify.com", "context"}, {"x.com", "t"},
      {"twitter.com", "s"},          {"mobile.twitter.com", "t"},     {"instagram.com", "img_index"},
      {"threads.net", "img_index"},  {"threads.com", "img_index"},    {"tiktok.com", "is_from_webapp"},
      {"vm.tiktok.com", "_r"},       {"amazon.com", "psc"},           {"amazon.co.jp", "content-id"},
      {"amazon.de", "pf_rd_x"},      {"amazon.co.uk", "ref"},         {"coupang.com", "isAddedCart"},
      {"m.coupang.com", "pageType"}, {"link.coupang.com", "traceid"},
  };
  for (const auto& [host, key] : host_and_key) {
    std::string upper(host);
    // The cast to unsigned char comes first because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& written : {std::string(host), "www." + std::string(host), "WWW." + upper}) {
      const std::string link = "https://" + written + "/item?id=1&" + std::string(key) + "=v";
      EXPECT_EQ(clean_link(link), "https://" + written + "/item?id=1") << link;
    }
  }
}

namespace {

// The keys as the rules list them, written out here apart from the cleaner's own tables so that a typo on
// either side shows.
constexpr std::string_view global_keys[] = {
    "spm",    "igsh",   "gclid",  "dclid",  "yclid",  "_hsmi",   "fbclid",  "gbraid",  "wbraid",  "twclid",
    "ttclid", "mc_cid", "mc_eid", "_hsenc", "igshid", "msclkid", "mkt_tok", "ref_src", "ref_url", "li_fat_id",
};

// Hosts that share one list of keys; the test tries each key on each host of the group, so a key
// belongs here only if it holds for the whole group.
struct SiteKeys {
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> keys;  // a key ending in '*' stands for every key that starts so
};

// The case of the letters matters: "wRef" is a key, "wref" is not. Each key also needs at least
// one lower-case letter, or its upper-case form would be the key itself and the test's case check
// would fail.
const SiteKeys site_keys[] = {
    {{"youtube.com", "m.youtube.com", "youtu.be", "music.youtube.com"}, {"si", "pp", "feature"}},
    {{"open.spotify.com"}, {"si", "context"}},
    {{"x.com", "twitter.com", "mobile.twitter.com"}, {"s", "t"}},
    {{"instagram.com", "threads.net", "threads.com"}, {"img_index"}},
    {{"tiktok.com", "vm.tiktok.com"}, {"_r", "_t", "sender_device", "is_from_webapp"}},
    {{"amazon.com", "amazon.co.jp", "amazon.de", "amazon.co.uk"},
     {"ref", "psc", "content-id", "pd_rd_*", "pf_rd_*"}},
    {{"coupang.com", "m.coupang.com", "link.coupang.com"},
     {"src", "spec", "ctag", "wRef", "lptag", "itime", "wPcid", "wTime", "subid", "addtag", "pageid",
      "traceid", "pageType", "redirect", "pageValue", "requestid", "isAddedCart"}},
};

// Upper-cases a copy, leaving digits and '_' alone, so "mc_cid" becomes "MC_CID".
std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

TEST(LinkCleaner, EveryKeyOfTheRules) {
  for (const std::string_view key : global_keys) {
    for (const std::string& written : {std::string(key), ascii_upper(key)}) {
      // The braces build std::string objects that live as long as the loop, so the views into them
      // stay valid. The second piece is the key without '=', which must count as well.
      for (const std::string_view piece : {written + "=1", written}) {
        EXPECT_TRUE(is_tracking_param("example.com", piece)) << piece;
        EXPECT_TRUE(is_tracking_param("youtube.com", piece)) << piece;
      }
    }
    // Near misses stay: one letter more or less is another key.
    EXPECT_FALSE(is_tracking_param("example.com", std::string(key) + "x=1")) << key;
    // Cuts the first letter, so "gclid" becomes "clid", which no rule lists.
    EXPECT_FALSE(is_tracking_param("example.com", key.substr(1))) << key;
  }
  // Here "utm_" is a prefix in either case, and nothing needs to follow it: "utm_=c" counts too.
  for (const std::string_view piece : {"utm_source=a", "UTM_Campaign=b", "utm_=c", "Utm_x"}) {
    EXPECT_TRUE(is_tracking_param("example.com", piece)) << piece;
  }
  // Without the underscore the prefix is not complete.
  EXPECT_FALSE(is_tracking_param("example.com", "utm=1"));

  for (const auto& site : site_keys) {
    for (std::string_view key : site.keys) {
      const bool prefix = key.ends_with('*');
      // `key` is the loop's own copy of the view, so cutting the '*' leaves the table as it is.
      if (prefix) key.remove_suffix(1);
      // A prefix needs something after it to be a real key: "pd_rd_*" is tried as "pd_rd_w=1", and
      // "psc" as "psc=1".
      const std::string piece = std::string(key) + (prefix ? "w=1" : "=1");
      for (const std::string_view host : site.hosts) {
        EXPECT_TRUE(is_tracking_param(host, piece)) << host << " " << piece;
        // Whole keys are tried without a value too; for a prefix the same piece is simply checked
        // again.
        EXPECT_TRUE(is_tracking_param(host, prefix ? piece : std::string(key))) << host << " " << key;
        // Site keys are compared as written.
        EXPECT_FALSE(is_tracking_param(host, ascii_upper(key) + (prefix ? "w=1" : "=1")))
            << host << " " << key;
        // One more letter makes a whole key another key, but a prefix would still match, so
        // prefixes are left out.
        if (!prefix) {
          EXPECT_FALSE(is_tracking_param(host, std::string(key) + "x=1")) << host << " " << key;
        }
      }
      // The same piece must stay on a host outside the groups, which shows that the key is tied to
      // its site.
      EXPECT_FALSE(is_tracking_param("example.com", piece)) << piece;
    }
  }
}
