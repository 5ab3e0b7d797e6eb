#pragma once

// The clear message family: what devices say to each other outside sealed frames.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::protocol {

struct Plain {
  struct Hello {
    std::uint32_t v = 0;
    std::string id;
    std::string name;
    std::string platform;
    std::uint16_t port = 0;
    std::optional<std::string> os;
    std::vector<std::string> caps;

    bool operator==(const Hello&) const = default;
  };

  // The identity and ephemeral public key that both pairing messages carry.
  struct PairingFields {
    std::uint32_t v = 0;
    std::string id;
    std::string name;
    std::string platform;
    std::uint16_t port = 0;
    std::optional<std::string> os;
    std::string publicKey;

    bool operator==(const PairingFields&) const = default;
  };
  struct PairRequest : PairingFields {
    bool operator==(const PairRequest&) const = default;
  };
  struct PairChallenge : PairingFields {
    bool operator==(const PairChallenge&) const = default;
  };

  struct PairResult {
    bool accepted = false;
    std::optional<std::string> reason;

    bool operator==(const PairResult&) const = default;
  };

  struct Secure {
    std::string from;

    bool operator==(const Secure&) const = default;
  };

  struct Ack {
    bool operator==(const Ack&) const = default;
  };

  struct Offset {
    std::uint64_t offset = 0;

    bool operator==(const Offset&) const = default;
  };

  struct Error {
    std::string code;
    std::string message;

    bool operator==(const Error&) const = default;
  };

  std::variant<Hello, PairRequest, PairChallenge, PairResult, Secure, Ack, Offset, Error> message;

  bool operator==(const Plain&) const = default;
};

// Compact JSON: "type" first, then the variant's fields in declared order. Left out when empty: `os` when
// absent, `caps` when the list is empty, `reason` when absent; every other field is always written.
std::string encode_plain(const Plain& message);

// One JSON object selected by its "type" member, which may stand anywhere. Unknown members are dropped;
// errors end with the position at which they were found.
util::Result<Plain> decode_plain(std::string_view body);

}  // namespace velmoranth_core::protocol
