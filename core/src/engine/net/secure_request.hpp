#pragma once

// One sealed message to one paired peer and the peer's one clear reply.

#include <asio/awaitable.hpp>

#include <string_view>

#include "engine/net/framed_conn.hpp"
#include "engine/net_timings.hpp"
#include "engine/peer_target.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "runtime/clock.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// A reply that is not what the exchange expects: another device or program answered on that address.
inline constexpr std::string_view unexpected_reply = "잘못된 응답";
// The peer no longer knows this device.
inline constexpr std::string_view unpaired_by_peer = "상대 기기에서 페어링이 해제되었습니다";

// A peer's error answer as the error of the exchange: "cancelled" and "unknown_peer" by their own kinds and
// texts, a lack of room at the peer's end as RefusedForRoom, any other as Refused; each with the code and the
// message joined by a space as its text. No transport mark: the peer answered.
util::Error refusal_error(const protocol::Plain::Error& refusal);

// Connects to the target within `connect_limit` and sends, in one write that must end within `write_limit`,
// the clear frame naming `own_id` as the sender and `message` sealed under the pair's key with `own_id` as
// associated data. The open connection, for the reply. A message whose sealed frame would pass the frame
// limit, which every peer refuses, is refused before connecting with entry_too_large_message (no transport
// mark: the peer is not at fault). When the write fails on a broken connection, a refusal the peer sent
// first is read (within `write_limit`) and is the error.
asio::awaitable<util::Result<FramedConn>> send_secure_msg(runtime::Clock& clock,
                                                          runtime::Clock::Duration connect_limit,
                                                          runtime::Clock::Duration write_limit,
                                                          std::string_view own_id, const PeerTarget& target,
                                                          const protocol::SecureMsg& message);

// Reads the peer's reply within `limit`: success for an acknowledgement, otherwise an error with a text for
// the user ("전송을 취소했습니다", "상대 기기에서 페어링이 해제되었습니다", the code and message of any other
// error reply, "잘못된 응답" for any other message). The peer's answers carry no transport mark; a failure to
// read one does.
asio::awaitable<util::Status> interpret_reply(FramedConn& conn, runtime::Clock& clock,
                                              runtime::Clock::Duration limit);

// How long a secure request waits for the peer's reply: the unpair reply limit for an unpair message, the
// request reply limit for every other.
runtime::Clock::Duration secure_reply_limit(const NetTimings& timings, const protocol::SecureMsg& message);

// send_secure_msg as this device, then interpret_reply within secure_reply_limit, on the engine's clock and
// limits; the connection is closed after. No retry.
asio::awaitable<util::Status> secure_request(Engine engine, PeerTarget target, protocol::SecureMsg message);

}  // namespace velmoranth_core::engine::net
