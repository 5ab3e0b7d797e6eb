#pragma once

// The DNS message format as multicast DNS uses it: the records it needs (A, AAAA, PTR, SRV, TXT) decoded,
// other types kept as opaque data. Pure code on bytes, built into the fuzz targets too.
//
// Names are texts in presentation form with the final dot ("host.local."); a dot or backslash inside a label
// is escaped with a backslash. Names compare without regard to ASCII letter case.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::discovery::dns {

// A larger packet is refused unread (multicast DNS packets fit a jumbo frame).
inline constexpr std::size_t max_packet_size = 9000;

enum RecordType : std::uint16_t { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33, ANY = 255 };

inline constexpr std::uint16_t class_in = 1;
// Flags of the header: a response, with the authoritative bit multicast DNS sets.
inline constexpr std::uint16_t flags_response = 0x8400;

struct Question {
  std::string name;
  std::uint16_t type = 0;
  bool unicastResponse = false;  // the top bit of the class ("QU")

  bool operator==(const Question&) const = default;
};

struct Srv {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::string target;

  bool operator==(const Srv&) const = default;
};

struct Ipv4Data {
  std::uint32_t address = 0;  // first octet most significant
  bool operator==(const Ipv4Data&) const = default;
};
struct Ipv6Data {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Ipv6Data&) const = default;
};
struct PtrData {
  std::string target;
  bool operator==(const PtrData&) const = default;
};
// The character strings of a TXT record, in order (each at most 255 bytes).
struct TxtData {
  std::vector<std::string> strings;
  bool operator==(const TxtData&) const = default;
};
// A type this codec does not decode; written back as the same bytes.
struct OpaqueData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const OpaqueData&) const = default;
};

using RecordData = std::variant<OpaqueData, Ipv4Data, Ipv6Data, PtrData, Srv, TxtData>;

struct Record {
  std::string name;
  std::uint16_t type = 0;
  bool cacheFlush = false;  // the top bit of the class
  std::uint32_t ttl = 0;
  RecordData data;

  bool operator==(const Record&) const = default;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  bool is_response() const { return (flags & 0x8000) != 0; }
  bool operator==(const Message&) const = default;
};

// Decodes a whole packet. Refused: a packet over max_packet_size, one that ends inside a field, counts the
// packet cannot hold, a name over 255 bytes, a compression pointer that does not point back before itself
// (which also rules out loops), and record data of a known type that does not fill its length exactly.
// Questions and records of a class other than IN (an EDNS option record, say) are skipped.
util::Result<Message> parse_message(std::span<const std::uint8_t> packet);

// Encodes a message, compressing repeated name suffixes. A label over 63 bytes or a name over 255 bytes is
// cut, and a TXT string over 255 bytes is cut; our own records never come near those limits.
std::vector<std::uint8_t> write_message(const Message& message);

// Whether two names (or TXT keys) are the same, ignoring ASCII letter case.
bool same_name(std::string_view left, std::string_view right);

// `name` with ASCII capitals made small, for comparing many names at once.
std::string fold_case(std::string_view name);

// `label` as one escaped label of a presentation-form name (an instance name may hold dots).
std::string escape_label(std::string_view label);

}  // namespace velmoranth_core::discovery::dns
