#include "engine/net/pairing_response.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "crypto/pairing.hpp"
#include "engine/devices/announced_bounds.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/net/pairing_records.hpp"
#include "engine/notices.hpp"
#include "engine/devices/peer_ops.hpp"
#include "engine/random_id.hpp"
#include "runtime/oneshot.hpp"

namespace velmoranth_core::engine::net {

namespace {

const protocol::Plain refusal{protocol::Plain::PairResult{.accepted = false, .reason = "rejected"}};

// Lists the request unless a bound is reached; an earlier request of the same device gives way to it
// (dropping its answer sender refuses it). The bounds count without that earlier request, and a refused
// request removes nothing: it cannot evict another device's. True when listed.
bool list_request(const Engine& engine, PendingPairRequest request) {
  return engine.with_state([&](EngineState& state) {
    const auto same_device = [&](const PendingPairRequest& pending) {
      return pending.device.id == request.device.id;
    };
    const bool same_address = std::ranges::any_of(state.incoming, [&](const PendingPairRequest& pending) {
      return !same_device(pending) && pending.address == request.address;
    });
    const auto others =
        state.incoming.size() - static_cast<std::size_t>(std::ranges::count_if(state.incoming, same_device));
    if (same_address || others >= max_pending_pair_requests) return false;
    std::erase_if(state.incoming, same_device);
    state.incoming.push_back(std::move(request));
    return true;
  });
}

// Under the engine lock: whether the request still listed as `request_id` raises its notice now, which
// counts against its address for pair_notice_interval.
bool claim_notice(EngineState& state, const std::string& request_id, const std::string& address,
                  runtime::Clock::Instant now) {
  const bool listed = std::ranges::any_of(
      state.incoming, [&](const PendingPairRequest& pending) { return pending.requestId == request_id; });
  if (!listed) return false;
  std::erase_if(state.pairNoticesAt,
                [&](const auto& noticed) { return now - noticed.second >= pair_notice_interval; });
  return state.pairNoticesAt.try_emplace(address, now).second;
}

asio::awaitable<void> notice_after_hold(Engine engine, std::string request_id, std::string address,
                                        Notice notice) {
  co_await engine->clock.sleep_for(engine->config.limits.net.pairNoticeHold);
  const bool due = engine.with_state(
      [&](EngineState& state) { return claim_notice(state, request_id, address, engine->clock.now()); });
  if (due) send_notice(*engine->events, std::move(notice));
}

void withdraw_request(const Engine& engine, const std::string& request_id) {
  engine.with_state([&](EngineState& state) {
    std::erase_if(state.incoming,
                  [&](const PendingPairRequest& pending) { return pending.requestId == request_id; });
  });
  engine->snapshotNotify.fire();
}

enum class Decision { Accept, Refuse, RequesterGone };

// Waits for the first of: the user's answer (a sender dropped unanswered refuses), the answer limit, and
// anything from the requester, who should stay silent until the result.
asio::awaitable<Decision> await_decision(const Engine& engine, FramedConn& conn,
                                         runtime::OneShotReceiver<bool>& answer) {
  using namespace asio::experimental::awaitable_operators;
  auto answered = answer.recv();
  auto limit = engine->clock.sleep_for(engine->config.limits.net.pairAnswer);
  auto gone = wait_for_byte(conn);
  auto first = std::move(answered) || std::move(limit) || std::move(gone);
  const auto ended = co_await std::move(first);
  if (ended.index() == 2) co_return Decision::RequesterGone;
  if (ended.index() == 0 && std::get<0>(ended).value_or(false)) co_return Decision::Accept;
  co_return Decision::Refuse;
}

// Derives the session key and code from a fresh key pair and the request's public key, and sends the
// challenge; an unusable public key is answered "bad_request"/"invalid public key" and its error returned.
asio::awaitable<util::Result<crypto::PairingKeys>> challenge(const Engine& engine, FramedConn& conn,
                                                             const protocol::Plain::PairRequest& request) {
  const crypto::EphemeralKey own_key = crypto::generate_ephemeral_key();
  auto keys = crypto::derive_pairing_keys(own_key, request.publicKey);
  if (!keys) {
    const protocol::Plain invalid{protocol::Plain::Error{"bad_request", "invalid public key"}};
    if (auto written = co_await write_frame(conn, invalid); !written) co_return std::move(written).error();
    co_return keys;
  }
  const protocol::Plain challenge{
      protocol::Plain::PairChallenge{own_pairing_fields(local_identity(engine), own_key)}};
  if (auto written = co_await write_frame(conn, challenge); !written) co_return std::move(written).error();
  co_return keys;
}

}  // namespace

asio::awaitable<util::Status> answer_pair_request(Engine engine, FramedConn& conn,
                                                  protocol::Plain::PairRequest request,
                                                  asio::ip::address address) {
  if (!bound_announced(request)) co_return co_await write_frame(conn, invalid_device_id());
  auto keys = co_await challenge(engine, conn, request);
  if (!keys) co_return std::move(keys).error();
  // The session key is stored only once the user accepts; it leaves no copy behind in this frame.
  const KeyWipe wipe(keys->key);

  const std::string address_text = address.to_string();
  auto [answer_sender, answer] = runtime::make_oneshot<bool>();
  PendingPairRequest pending{.requestId = new_random_id(),
                             .device = identity_of(request),
                             .address = address_text,
                             .code = keys->code,
                             .answer = std::move(answer_sender)};
  const std::string request_id = pending.requestId;
  if (!list_request(engine, std::move(pending))) co_return co_await write_frame(conn, refusal);
  upsert_device(engine, sighting_of(request), address, SightingSource::Announced);
  engine->snapshotNotify.fire();
  engine->runtime.spawn(
      notice_after_hold(engine, request_id, address_text,
                        Notice{Notice::PairRequest{.device_name = request.name, .code = keys->code}}));

  const Decision decision = co_await await_decision(engine, conn, answer);
  withdraw_request(engine, request_id);
  switch (decision) {
    case Decision::RequesterGone: co_return util::Status();
    case Decision::Refuse: co_return co_await write_frame(conn, refusal);
    case Decision::Accept: break;
  }
  add_paired_peer(engine, paired_record(request, keys->key, address_text, engine->clock.wall_ms()));
  const protocol::Plain accepted{protocol::Plain::PairResult{.accepted = true, .reason = std::nullopt}};
  co_return co_await write_frame(conn, accepted);
}

}  // namespace velmoranth_core::engine::net
