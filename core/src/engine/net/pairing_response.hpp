#pragma once

// The answering side of pairing: a device that is not paired with this one asks to be, and this device's
// user decides.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>

#include "engine/net/framed_conn.hpp"
#include "protocol/plain.hpp"
#include "runtime/clock.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// Pending requests, at most, and from one address at most one, so that no one host takes every place in the
// list. A request past either bound still gets its challenge, then a refusal at once.
inline constexpr std::size_t max_pending_pair_requests = 3;

// At most one "pairRequest" notice per requesting address in this interval: each notice brings the main
// window forward, and any host can ask again and again.
inline constexpr runtime::Clock::Duration pair_notice_interval = std::chrono::seconds(10);

// Answers `request`, which arrived first on `conn` from `address`, as bound_announced keeps it (one it
// refuses gets invalid_device_id and nothing else happens): derives the session key and code from a
// fresh key pair (a public key that cannot be used gets "bad_request"/"invalid public key"), sends the
// challenge, lists the request for the user (replacing an earlier one of the same device), and waits for the
// user's answer, the pairing answer limit or the requester going away, whichever comes first. A request
// still listed after the pairing notice hold raises a "pairRequest" notice, unless its address had one
// less than pair_notice_interval ago: one withdrawn or answered by then raises none. An acceptance stores the
// device as paired; the answer goes back as a pair result, except to a requester that has gone, who gets
// nothing.
asio::awaitable<util::Status> answer_pair_request(Engine engine, FramedConn& conn,
                                                  protocol::Plain::PairRequest request,
                                                  asio::ip::address address);

}  // namespace velmoranth_core::engine::net
