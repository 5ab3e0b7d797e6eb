#pragma once

// Every time limit of peer connections in one record, at the production values. The engine's start record
// carries it (EngineLimits::net), so tests and the end-to-end program can shorten any of them; each is
// raced on the engine's clock.

#include <chrono>
#include <cstdint>
#include <limits>

#include "runtime/clock.hpp"

namespace velmoranth_core::engine::net {

using Duration = runtime::Clock::Duration;

// Files travel in chunks of this many bytes; the final reply's limit grows with their number.
inline constexpr std::uint64_t chunk_size = 262'144;
// The most a receiver that refused a file in the middle of its bytes reads on, and drops, before it closes:
// well above what the sender's and the receiver's socket buffers hold together.
inline constexpr std::uint64_t answer_drain_bytes = 67'108'864;

struct NetTimings {
  // Connecting to a peer: sends, secure requests, pairing and unpairing.
  Duration connect = std::chrono::seconds(4);
  // The hello probe: connecting, then the peer's hello.
  Duration probeConnect = std::chrono::milliseconds(1500);
  Duration probeReply = std::chrono::seconds(3);
  // Serving a connection: its first frame, the sealed frame of a secure session, each file chunk.
  Duration firstFrame = std::chrono::seconds(20);
  Duration sealedFrame = std::chrono::seconds(20);
  Duration chunk = std::chrono::seconds(20);
  // The peer's answer to a secure request, and to a clip that carries a resume key.
  Duration requestReply = std::chrono::seconds(5);
  Duration offsetReply = std::chrono::seconds(10);
  // The final answer to a sent entry: this, plus finalReplyPerChunk for every full chunk of the file.
  Duration finalReplyBase = std::chrono::seconds(20);
  Duration finalReplyPerChunk = std::chrono::milliseconds(1);
  // How long a receiver that refused a file in the middle of its bytes reads on what the sender still sends
  // (up to answer_drain_bytes) before it closes: the time the sender needs to see the answer and stop.
  Duration answerDrain = std::chrono::seconds(3);
  // Pairing: the asking side waits for the challenge and then the result; the answering side waits this
  // long for its user.
  Duration pairChallenge = std::chrono::seconds(20);
  Duration pairResult = std::chrono::seconds(95);
  Duration pairAnswer = std::chrono::seconds(90);
  // The answering side tells its user of a request only once it has waited this long without the requester
  // leaving: one that leaves on seeing the challenge has its close arrive within a round trip.
  Duration pairNoticeHold = std::chrono::milliseconds(500);
  // Telling a peer that it was unpaired: the whole attempt, and its reply.
  Duration unpairOverall = std::chrono::seconds(2);
  Duration unpairReply = std::chrono::seconds(3);
  // The pause after a failed accept, and the least time between two progress updates of a transfer.
  Duration acceptRetry = std::chrono::milliseconds(100);
  Duration progressInterval = std::chrono::milliseconds(100);

  bool operator==(const NetTimings&) const = default;
};

// How long the sender of a file of `size` bytes waits for the final reply after its last chunk; held at
// the largest duration instead of overflowing.
constexpr Duration final_reply_limit(const NetTimings& timings, std::uint64_t size) {
  using Rep = Duration::rep;
  const std::uint64_t chunks = size / chunk_size;
  Rep extra = 0;
  Rep total = 0;
  if (chunks > static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) ||
      __builtin_mul_overflow(static_cast<Rep>(chunks), timings.finalReplyPerChunk.count(), &extra) ||
      __builtin_add_overflow(timings.finalReplyBase.count(), extra, &total)) {
    return Duration::max();
  }
  return Duration(total);
}

}  // namespace velmoranth_core::engine::net
