/*
 * Checks the DNS message writer and parser against each other and against packets laid out by
 * hand. The round trips show that compression loses nothing, while the raw packets reach what the
 * writer would not produce, such as bad pointers, false lengths and foreign classes. The small
 * helpers build the header and join byte runs, so each case spells out just the part that matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/dns_message.hpp"

namespace {

namespace dns = velmoranth_core::discovery::dns;
using Bytes = std::vector<std::uint8_t>;

// Has a record of each data kind used here, including one of type 99 whose data stays opaque. The
// dots inside the instance's label are escaped so that they don't split it, and the TXT strings
// include non-ASCII text and an empty value.
dns::Message sample() {
  dns::Message message;
  message.id = 0x1234;
  message.flags = dns::flags_response;
  message.questions = {{"_velmoranth._tcp.local.", dns::PTR, true}};
  message.answers = {
      {"_velmoranth._tcp.local.", dns::PTR, false, 4500,
       dns::PtrData{"id\\.with\\.dots._velmoranth._tcp.local."}},
      {"id\\.with\\.dots._velmoranth._tcp.local.", dns::SRV, true, 120,
       dns::Srv{0, 0, 42901, "velmoranth-1234abcd.local."}},
      {"id\\.with\\.dots._velmoranth._tcp.local.", dns::TXT, true, 4500,
       dns::TxtData{{"id=x", "name=책상", "os="}}},
  };
  message.authorities = {
      {"velmoranth-1234abcd.local.", dns::AAAA, true, 120, dns::Ipv6Data{{0xfe, 0x80, 1}}}};
  message.additionals = {{"velmoranth-1234abcd.local.", dns::A, true, 120, dns::Ipv4Data{0x0AE71A01}},
                         {"velmoranth-1234abcd.local.", 99, false, 5, dns::OpaqueData{{1, 2, 3}}}};
  return message;
}

// The fixed 12 bytes in front of each packet, which is why offsets in the tests start at 12. Only
// the low byte of a count is written, so it works up to 255; the last two counts are zero.
Bytes header(std::uint16_t questions, std::uint16_t answers) {
  return {0, 0, 0x84, 0, 0, static_cast<std::uint8_t>(questions), 0, static_cast<std::uint8_t>(answers),
          0, 0, 0,    0};
}

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(DnsMessage, WritesCompressedNamesThatReadBackAsTheSameMessage) {
  const dns::Message message = sample();
  const Bytes packet = dns::write_message(message);
  auto read = dns::parse_message(packet);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, message);
  // "_velmoranth._tcp.local." is written once and pointed at afterwards.
  const std::string text(packet.begin(), packet.end());
  // The first and the last occurrence are the same one, so the text is in the packet just once.
  EXPECT_EQ(text.find("_velmoranth"), text.rfind("_velmoranth"));
  EXPECT_LT(packet.size(), 250u);
}

TEST(DnsMessage, KeepsTheLetterCaseOfNamesThatDifferOnlyInIt) {
  dns::Message message;
  // A writer that matched names without regard to case would point the second name at the first
  // and lose the capitals. Only the ending "_tcp.local." is spelled alike in both.
  message.questions = {{"_velmoranth._tcp.local.", dns::PTR, false},
                       {"x._VELMORANTH._tcp.local.", dns::SRV, false}};
  auto read = dns::parse_message(dns::write_message(message));
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, message);
}

TEST(DnsMessage, ReadsAPointerIntoAnEarlierNameAndSkipsOtherClasses) {
  // Question "a.local" at 12; the answer's name points at "local" (offset 14); then an EDNS option record.
  const Bytes packet = concat(header(1, 2), {1,   'a',  5,  'l', 'o', 'c',  'a',  'l',  0, 0, 1,  0, 1, 1,
                                             'b', 0xC0, 14, 0,   1,   0x80, 1,    0,    0, 0, 10, 0, 4, 10,
                                             231, 26,   1,  0,   0,   41,   0x05, 0xA0, 0, 0, 0,  0, 0, 0});
  auto read = dns::parse_message(packet);
  ASSERT_TRUE(read) << read.error().full();
  // The header announces two answers, but the option record uses its class field for something
  // else (0x05A0), so it is left out.
  ASSERT_EQ(read->answers.size(), 1u);
  EXPECT_EQ(read->questions[0].name, "a.local.");
  EXPECT_EQ(read->answers[0].name, "b.local.");
  // The class bytes are 0x80 and 1: the top bit is the flush mark and the rest is the Internet
  // class.
  EXPECT_TRUE(read->answers[0].cacheFlush);
  EXPECT_EQ(read->answers[0].data, dns::RecordData(dns::Ipv4Data{0x0AE71A01}));
}

TEST(DnsMessage, RefusesBrokenPacketsWithoutReadingPastThem) {
  const Bytes name_at_12 = {1, 'a', 0};
  struct Case {
    const char* what;
    Bytes packet;
  };
  // A pointer is refused unless it leads backwards: "pointer to itself" stands at offset 12 and
  // names 12, and "pointer forward" names 18, where a well-formed name lies ahead of it. The
  // length cases each claim more than there is or fits: a TXT string of 9 bytes in a record of 3,
  // 0x2000 bytes of data with one present, an address of 5 bytes. The last packet is 12 + 8989 =
  // 9001 bytes, one over the limit.
  const std::vector<Case> cases = {
      {"shorter than a header", {0, 0, 0x84}},
      {"truncated question", concat(header(1, 0), {1, 'a', 0, 0})},
      {"label past the end", concat(header(1, 0), {9, 'a', 'b'})},
      {"pointer to itself", concat(header(1, 0), {0xC0, 12, 0, 1, 0, 1})},
      {"pointer forward", concat(header(1, 0), {0xC0, 18, 0, 1, 0, 1, 1, 'a', 0})},
      {"loop through two pointers",
       concat(header(2, 0), {1, 'a', 0xC0, 18, 0, 1, 0, 1, 0xC0, 12, 0, 1, 0, 1})},
      {"counts beyond the packet", {0, 0, 0x84, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"A record of 5 bytes",
       concat(header(0, 1), concat(name_at_12, {0, 1, 0, 1, 0, 0, 0, 1, 0, 5, 1, 2, 3, 4, 5}))},
      {"TXT string over its record",
       concat(header(0, 1), concat(name_at_12, {0, 16, 0, 1, 0, 0, 0, 1, 0, 3, 9, 'a', 'b'}))},
      {"record data past the end",
       concat(header(0, 1), concat(name_at_12, {0, 16, 0, 1, 0, 0, 0, 1, 0x20, 0, 1}))},
      {"over 9000 bytes", concat(header(0, 0), Bytes(8989, 0))},
  };
  for (const auto& row : cases) {
    auto read = dns::parse_message(row.packet);
    EXPECT_FALSE(read) << row.what;
  }
  // The largest packet allowed still reads.
  EXPECT_TRUE(dns::parse_message(concat(header(0, 0), Bytes(8988, 0))));
}

TEST(DnsMessage, TakesNamesOfUpTo255BytesOnTheWire) {
  // Three labels take 64 bytes each with their length byte, 192 in all. A last label of 61 adds 62
  // and the closing zero adds 1, which gives exactly 255; with 62 the name has 256 and is refused.
  const auto question = [](std::uint8_t last_label) {
    Bytes labels;
    for (const std::uint8_t size : {std::uint8_t{63}, std::uint8_t{63}, std::uint8_t{63}, last_label}) {
      labels.push_back(size);
      labels.insert(labels.end(), size, 'x');
    }
    labels.push_back(0);
    return concat(header(1, 0), concat(labels, {0, 1, 0, 1}));
  };
  EXPECT_TRUE(dns::parse_message(question(61)));
  EXPECT_FALSE(dns::parse_message(question(62)));
}

TEST(DnsMessage, NamesCompareWithoutLetterCase) {
  EXPECT_TRUE(dns::same_name("Velmoranth-AB.Local.", "velmoranth-ab.local."));
  EXPECT_FALSE(dns::same_name("velmoranth-ab.local.", "velmoranth-ac.local."));
  // Dot and backslash each get a backslash in front, so a label can be put into a dotted name
  // without being split.
  EXPECT_EQ(dns::escape_label("a.b\\c"), "a\\.b\\\\c");
}

}  // namespace
