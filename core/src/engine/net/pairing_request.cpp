/*
 * Runs the asking side of a pairing as a race between the exchange and a cancel signal. The
 * exchange dials, sends its public key, checks the challenge, derives the session key and code,
 * shows the code and waits for the verdict. Nothing is stored until an acceptance has arrived and
 * the cancellation state has been checked once more, so a failure at an earlier step leaves the
 * paired devices as they were. Failures travel as returned values, and request_pairing turns the
 * outcome of the race into one status.
 */
#include "engine/net/pairing_request.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <string>
#include <utility>
#include <variant>

#include "crypto/pairing.hpp"
#include "engine/devices/announced_bounds.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/net/framed_conn.hpp"
#include "engine/net/pairing_records.hpp"
#include "engine/net/secure_request.hpp"
#include "engine/devices/peer_ops.hpp"

namespace velmoranth_core::engine::net {

namespace {

util::Error failed(std::string_view text) { return util::Error(util::ErrorKind::Other, std::string(text)); }

// An error reply ends the exchange with its message; any other message than the expected one is a wrong
// answer.
template <typename Expected>
util::Result<Expected> expect_reply(protocol::Plain reply) {
  if (auto* expected = std::get_if<Expected>(&reply.message)) return std::move(*expected);
  // The other device's own text becomes the failure, which the caller can show to the user.
  if (const auto* error = std::get_if<protocol::Plain::Error>(&reply.message)) return failed(error->message);
  return failed(unexpected_reply);
}

// Sends the request and gives the challenge of the dialled device.
asio::awaitable<util::Result<protocol::Plain::PairChallenge>> ask(const Engine& engine, FramedConn& conn,
                                                                  const PairingTarget& target,
                                                                  const crypto::EphemeralKey& own_key) {
  const protocol::Plain request{
      protocol::Plain::PairRequest{own_pairing_fields(local_identity(engine), own_key)}};
  if (auto written = co_await write_frame(conn, request); !written) co_return std::move(written).error();
  auto reply = co_await read_frame_timeout(conn, engine->clock, engine->config.limits.net.pairChallenge);
  if (!reply) co_return std::move(reply).error();
  auto challenge = expect_reply<protocol::Plain::PairChallenge>(std::move(reply).value());
  // An error from expect_reply skips both checks and is returned at the end. For a target id "a"
  // and a challenge id "b", the attempt stops here, before a key is derived or a code shown.
  if (challenge && challenge->id != target.device.id) co_return failed(other_device_answered);
  // The name it announces becomes the paired record's.
  if (challenge && !bound_announced(*challenge)) co_return failed(unexpected_reply);
  co_return challenge;
}

// The wait spans the other user's decision, so it has a limit of its own. Running out of time
// returns the read's error, which stays distinct from a refusal.
asio::awaitable<util::Status> await_result(const Engine& engine, FramedConn& conn) {
  auto answer = co_await read_frame_timeout(conn, engine->clock, engine->config.limits.net.pairResult);
  if (!answer) co_return std::move(answer).error();
  auto result = expect_reply<protocol::Plain::PairResult>(std::move(answer).value());
  if (!result) co_return std::move(result).error();
  if (!result->accepted) co_return failed(pairing_refused);
  co_return util::Status();
}

// Takes its arguments by value, because the coroutine body starts only when awaited and the
// caller's parameters have been moved from by then.
asio::awaitable<util::Status> exchange(Engine engine, PairingTarget target, ShowCode show_code) {
  auto connected = co_await connect_with_timeout(engine->clock, {target.address, target.device.port},
                                                 engine->config.limits.net.connect);
  if (!connected) co_return std::move(connected).error();
  // The connection and the key pair live in this frame; ask and await_result borrow them by
  // reference, which holds because they are awaited here.
  FramedConn conn = std::move(connected).value();

  const crypto::EphemeralKey own_key = crypto::generate_ephemeral_key();
  auto challenge = co_await ask(engine, conn, target, own_key);
  if (!challenge) co_return std::move(challenge).error();
  auto keys = crypto::derive_pairing_keys(own_key, challenge->publicKey);
  if (!keys) co_return std::move(keys).error();
  // Declared after `keys`, so it is destroyed first and still finds the key in place on each
  // return below.
  const KeyWipe wipe(keys->key);
  show_code(keys->code);
  if (auto accepted = co_await await_result(engine, conn); !accepted) co_return accepted;

  // A cancel that came while the result was being read wins; nothing may be stored after it.
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) co_return failed(pairing_cancelled);
  // No co_await follows the cancellation check, so both updates run without suspending. The stored
  // address is the dialled one, but the port is the one announced in the challenge.
  add_paired_peer(engine,
                  paired_record(*challenge, keys->key, target.address.to_string(), engine->clock.wall_ms()));
  upsert_device(engine, sighting_of(*challenge), target.address, SightingSource::Confirmed);
  co_return util::Status();
}

}  // namespace

asio::awaitable<util::Status> request_pairing(Engine engine, PairingTarget target,
                                              runtime::OneShotReceiver<PairCancel> cancel,
                                              ShowCode show_code) {
  using namespace asio::experimental::awaitable_operators;
  auto exchanged = exchange(std::move(engine), std::move(target), std::move(show_code));
  // A sender dropped without sending also completes this wait and so counts as a cancel; the
  // outgoing record must therefore keep its sender until the exchange has ended.
  auto cancelled = cancel.recv();
  // The operator cancels the loser and waits for it to finish. A failed status is an ordinary
  // value here, not an exception, so a failed exchange ends the race just as a successful one
  // does.
  auto first = std::move(exchanged) || std::move(cancelled);
  auto ended = co_await std::move(first);
  // Index 0 is the exchange and index 1 the cancel signal, in the order of the operands above.
  if (ended.index() == 1) co_return failed(pairing_cancelled);
  co_return std::move(std::get<0>(ended));
}

}  // namespace velmoranth_core::engine::net
