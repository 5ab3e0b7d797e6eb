#pragma once

// What a later launch of the program hands to the running instance over the instance socket: one record of
// a 4-byte big-endian length followed by that many bytes of compact JSON, {"args":[...],"cwd":"..."}. The
// running instance answers with the single byte `handover_ack` and closes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

struct Handover {
  std::vector<std::string> arguments;
  std::string working_folder;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The most JSON bytes a record may carry.
inline constexpr std::size_t handover_limit = 64 * 1024;
inline constexpr std::uint8_t handover_ack = 0x06;

// The framed record. Texts that are not UTF-8 are carried with U+FFFD in place of the bad bytes. A record
// whose JSON would pass the limit is sent without its arguments, which the running instance ignores
// anyway: the hand-over itself must not fail.
std::string encode_handover(const Handover& handover);

// The JSON part of a record.
velmoranth_core::util::Result<Handover> decode_handover_json(std::string_view json);

// Reads one record from bytes as they arrive.
class HandoverReader {
 public:
  enum class State { NeedMore, Complete, Invalid };

  // Takes more bytes. Invalid as soon as the length passes the limit (before any of the body is held), when
  // the JSON is not a hand-over record, or when bytes follow the record.
  State feed(std::string_view bytes);

  State state() const { return state_; }
  // Once complete: the record.
  const Handover& record() const { return *record_; }

 private:
  State state_ = State::NeedMore;
  std::string buffer_;
  std::optional<std::uint32_t> length_;
  std::optional<Handover> record_;
};

}  // namespace velmoranth_desktop_lib::instance
