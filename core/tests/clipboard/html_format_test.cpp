/*
 * Covers both directions of the HTML clipboard format. html_block puts a fragment into a small
 * document behind a header of byte offsets, scan_html_header reads the offsets back, and
 * html_fragment uses them to cut out the fragment. The scan gives a range in each case, with 0 and
 * the data's length for offsets it did not find, whereas html_fragment gives nothing when the
 * range or the data is unusable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/html_format.hpp"

using namespace velmoranth_core::clipboard;

namespace {

std::optional<std::string> fragment_of(const std::string& data) {
  return html_fragment(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace

TEST(HtmlBlock, HasTheFixedHeaderAndDocumentAroundTheFragment) {
  const std::string block = html_block("<b>Hello</b>");
  const std::string expected =
      "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000193\r\nStartFragment:0000000143\r\n"
      "EndFragment:0000000155\r\n<html>\r\n<body>\r\n<!--StartFragment-->\r\n<b>Hello</b>\r\n"
      "<!--EndFragment-->\r\n</body>\r\n</html>";
  // The header takes 105 bytes and the document 38 before the fragment, so the fragment starts at
  // 143. Its 12 bytes end at 155, and 38 more bytes close the document at 193.
  EXPECT_EQ(block, expected);
  EXPECT_EQ(block.size(), 193u);
  EXPECT_EQ(block.substr(105, 6), "<html>");
  EXPECT_EQ(block.substr(143, 12), "<b>Hello</b>");
}

TEST(HtmlBlock, ReadsBackAsItsFragment) {
  for (const std::string fragment : {"x", "<p>표 \xF0\x9F\x98\x80</p>", "<a href=\"a:b\">link:</a>"}) {
    const std::string block = html_block(fragment);
    // The fixed parts add up to 105 + 38 + 38 = 181 bytes. Offsets count bytes, so the Korean
    // letter and the emoji count with their UTF-8 length.
    EXPECT_EQ(block.size(), 181 + fragment.size());
    EXPECT_EQ(fragment_of(block), fragment);
  }
}

TEST(HtmlHeaderScan, TakesOffsetsUntilTheFirstUnusableLine) {
  constexpr std::size_t whole = static_cast<std::size_t>(-1);  // the data's own length
  struct Case {
    const char* name;
    std::string header;
    FragmentRange expected;
  };
  // An offset line whose value is no positive number ends the scan, as does a line without a
  // colon; offsets taken before that stay. Leading zeros go before the sign is read, so 0+30 gives
  // 30, while a value of zeros only leaves nothing to read. A value that does not fit in 64 bits
  // ends the scan instead of wrapping.
  const std::vector<Case> cases = {
      {"both offsets", "Version:0.9\r\nStartFragment:0000000012\r\nEndFragment:0000000030", {12, 30}},
      {"neither offset", "Version:0.9\r\nSourceURL:https://example.com/", {0, whole}},
      {"only the start", "StartFragment:7", {7, whole}},
      {"zeros only end the scan", "StartFragment:0000000000\r\nEndFragment:0000000030", {0, whole}},
      {"plus sign", "StartFragment:+12\nEndFragment:0+30", {12, 30}},
      {"lone sign", "StartFragment:+\r\nEndFragment:30", {0, whole}},
      {"negative", "EndFragment:-30\r\nStartFragment:5", {0, whole}},
      {"other character", "StartFragment:5\r\nEndFragment:3O\r\nStartFragment:6", {5, whole}},
      {"space before the digits", "StartFragment: 5", {0, whole}},
      {"largest 64-bit value", "StartFragment:18446744073709551615", {18446744073709551615ull, whole}},
      {"overflow", "StartFragment:4\r\nEndFragment:18446744073709551616", {4, whole}},
      {"value ends at the next colon", "StartFragment:12:34\r\nEndFragment:20:x", {12, 20}},
      {"keys are case-sensitive", "startfragment:5\r\nENDFRAGMENT:9", {0, whole}},
      {"only one carriage return is removed", "StartFragment:5\r\r\nEndFragment:9", {0, whole}},
      {"a later line wins", "StartFragment:5\nStartFragment:6", {6, whole}},
      {"a line without a colon ends the scan", "Version:0.9\r\nno colon here\r\nStartFragment:5", {0, whole}},
  };
  for (const Case& c : cases) {
    // The document line has a colon of its own, but what stands before it is no offset key, so it
    // must not change the range.
    const std::string data = c.header + "\r\n<html><body>a:b</body></html>";
    FragmentRange expected = c.expected;
    // Only the end is replaced, because one case expects the largest 64-bit value as its start.
    if (expected.end == whole) expected.end = data.size();
    EXPECT_EQ(scan_html_header(data), expected) << c.name;
  }
  EXPECT_EQ(scan_html_header(""), (FragmentRange{0, 0}));
}

TEST(HtmlFragment, IsUsableOnlyWhenValidInRangeAndNotBlank) {
  // Each header below is 34 bytes long, so the document starts at offset 34.
  const std::string korean = "\xED\x95\x9C";  // one character of three bytes
  struct Case {
    const char* name;
    std::string data;
    std::optional<std::string> expected;
  };
  // In the first case the hello starts at 34 + 8 + 3 = 45. The Korean character fills bytes 34 to
  // 36, so a start of 35 or an end of 36 splits it and 37 does not. A bad byte outside the chosen
  // range still spoils the whole data. The blank range is 7 bytes long: space, CR, LF, tab and the
  // three bytes of U+3000.
  const std::vector<Case> cases = {
      {"offsets select the fragment", "StartFragment:45\r\nEndFragment:50\r\n<b>x</b><i>hello</i>", "hello"},
      {"end beyond the data", "StartFragment:02\r\nEndFragment:99\r\n<b>fragment</b>", std::nullopt},
      {"reversed offsets", "StartFragment:40\r\nEndFragment:36\r\n<b>fragment</b>", std::nullopt},
      {"start inside a character", "StartFragment:35\r\nEndFragment:37\r\n" + korean + "ab", std::nullopt},
      {"end inside a character", "StartFragment:34\r\nEndFragment:36\r\n" + korean + "ab", std::nullopt},
      {"offsets on character boundaries", "StartFragment:34\r\nEndFragment:37\r\n" + korean + "ab", korean},
      {"not UTF-8 outside the fragment", "StartFragment:34\r\nEndFragment:36\r\nab\xFF", std::nullopt},
      {"blank fragment", "StartFragment:34\r\nEndFragment:41\r\n \r\n\t\xE3\x80\x80<", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fragment_of(c.data), c.expected) << c.name;
}

TEST(HtmlFragment, WithoutOffsetsIsTheWholeData) {
  // Without offsets the result includes the header line and the final zero byte; nothing is cut at
  // a zero here.
  const std::string data = std::string("Version:0.9\r\n<html><p>all</p></html>") + '\0';
  EXPECT_EQ(fragment_of(data), data);
  // The zeros-only start ends the scan before the end offset is read.
  const std::string zeros = "StartFragment:0000000000\r\nEndFragment:0000000030\r\n<html><p>all</p></html>";
  EXPECT_EQ(fragment_of(zeros), zeros);
}

TEST(HtmlFragment, IsDroppedAboveTwoMebibytes) {
  const std::string at_limit(max_html_fragment_bytes, 'a');
  // The limit applies to the fragment, not to the block, which is 181 bytes longer. One byte more
  // and the fragment is dropped, not shortened.
  EXPECT_EQ(fragment_of(html_block(at_limit)), at_limit);
  EXPECT_EQ(fragment_of(html_block(at_limit + "a")), std::nullopt);
}
