#include "engine/net/secure_request.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/engine.hpp"
#include "engine/failure_text.hpp"
#include "engine/identity.hpp"
#include "engine/sending/send_entry.hpp"

namespace velmoranth_core::engine::net {

namespace {

util::Error answered(std::string_view text) { return util::Error(util::ErrorKind::Other, std::string(text)); }

}  // namespace

util::Error refusal_error(const protocol::Plain::Error& refusal) {
  if (refusal.code == "cancelled")
    return util::Error(util::ErrorKind::Cancelled, std::string(transfer_cancelled_message));
  if (refusal.code == "unknown_peer")
    return util::Error(util::ErrorKind::UnknownPeer, std::string(unpaired_by_peer));
  // The code list has no word for a full disk: a receiver names the lack of room in its message.
  const bool for_room = refusal.code == "internal" && refusal.message.starts_with(no_room_cause);
  return util::Error(for_room ? util::ErrorKind::RefusedForRoom : util::ErrorKind::Refused,
                     refusal.code + " " + refusal.message);
}

namespace {

util::Status status_of_reply(const protocol::Plain& reply) {
  return std::visit(
      [](const auto& message) -> util::Status {
        using Message = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Message, protocol::Plain::Ack>) {
          return {};
        } else if constexpr (std::is_same_v<Message, protocol::Plain::Error>) {
          return refusal_error(message);
        } else {
          return answered(unexpected_reply);
        }
      },
      reply.message);
}

void append_length(std::vector<std::uint8_t>& out, std::size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
}

}  // namespace

asio::awaitable<util::Result<FramedConn>> send_secure_msg(runtime::Clock& clock,
                                                          runtime::Clock::Duration connect_limit,
                                                          runtime::Clock::Duration write_limit,
                                                          std::string_view own_id, const PeerTarget& target,
                                                          const protocol::SecureMsg& message) {
  const std::string plaintext = protocol::encode_secure_msg(message);
  if (plaintext.size() > max_sealed_plaintext) {
    co_return util::Error(util::ErrorKind::TooLarge, std::string(entry_too_large_message));
  }
  auto connected = co_await connect_with_timeout(clock, target.addr, connect_limit);
  if (!connected) co_return std::move(connected).error();
  FramedConn conn = std::move(connected).value();

  // The key is 32 bytes by construction of the target, so the cipher cannot fail.
  const auto cipher = crypto::session_cipher_from_key(target.sessionKey);
  const std::string clear =
      protocol::encode_plain(protocol::Plain{protocol::Plain::Secure{std::string(own_id)}});
  const crypto::SealedFrame sealed = crypto::seal_frame(**cipher, own_id, plaintext);

  // Both frames in one write, so that the peer usually finds the sealed frame in its buffer already.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(protocol::frame_header_size + clear.size() + sealed.size());
  append_length(bytes, clear.size());
  bytes.insert(bytes.end(), clear.begin(), clear.end());
  bytes.insert(bytes.end(), sealed.begin(), sealed.end());
  auto written = co_await write_bytes_within(conn, clock, write_limit, bytes);
  if (written) co_return conn;
  // A peer that refuses the exchange answers at once and may close before it has read all of it: its
  // answer, when one came, is the outcome. A write that timed out says the peer stopped reading instead.
  if (written.error().is_transport() && written.error().kind() != util::ErrorKind::TimedOut) {
    auto answer = co_await interpret_reply(conn, clock, write_limit);
    if (!answer && !answer.error().is_transport()) co_return std::move(answer).error();
  }
  co_return std::move(written).error();
}

asio::awaitable<util::Status> interpret_reply(FramedConn& conn, runtime::Clock& clock,
                                              runtime::Clock::Duration limit) {
  auto reply = co_await read_frame_timeout(conn, clock, limit);
  if (!reply) co_return std::move(reply).error();
  co_return status_of_reply(*reply);
}

runtime::Clock::Duration secure_reply_limit(const NetTimings& timings, const protocol::SecureMsg& message) {
  if (std::holds_alternative<protocol::SecureMsg::Unpair>(message.message)) return timings.unpairReply;
  return timings.requestReply;
}

asio::awaitable<util::Status> secure_request(Engine engine, PeerTarget target, protocol::SecureMsg message) {
  const auto& timings = engine->config.limits.net;
  const std::string own_id = local_identity(engine).id;
  auto sent = co_await send_secure_msg(engine->clock, timings.connect, timings.chunk, own_id, target, message);
  if (!sent) co_return std::move(sent).error();
  co_return co_await interpret_reply(*sent, engine->clock, secure_reply_limit(timings, message));
}

}  // namespace velmoranth_core::engine::net
