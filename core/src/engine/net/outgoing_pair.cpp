/*
 * Ties one pairing exchange to the single outgoing slot of the engine state. An attempt looks up
 * its target, puts a numbered record into the slot together with the sending end of its cancel
 * signal, runs request_pairing, and writes the code and the outcome back. The slot is touched only
 * inside with_state, while cancel signals and snapshot wakes are sent after it returns. The
 * attempt number decides who may still write, because the slot can change hands while an attempt
 * is suspended.
 */
#include "engine/net/outgoing_pair.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/engine.hpp"
#include "engine/engine_state.hpp"
#include "engine/net/pairing_request.hpp"
#include "runtime/oneshot.hpp"

namespace velmoranth_core::engine::net {

namespace {

using CancelSender = runtime::OneShotSender<PairCancel>;

util::Result<PairingTarget> find_target(const Engine& engine, const std::string& device_id) {
  return engine.with_state([&](const EngineState& state) -> util::Result<PairingTarget> {
    const auto found = state.devices.find(device_id);
    if (found == state.devices.end())
      return util::Error(util::ErrorKind::NotFound, std::string(device_not_found));
    const DeviceState& device = found->second;
    if (!device.address) return util::Error(util::ErrorKind::NotFound, std::string(device_address_unknown));
    // Copies the device out, so the exchange needs neither the lock nor the table entry later, and
    // the entry may change or go meanwhile.
    return PairingTarget{{device.id, device.name, device.platform, device.port, device.os}, *device.address};
  });
}

// Attempt 7 may write only while the slot holds 7; once the slot is empty or holds 8, its late
// calls change nothing.
bool owns_record(const EngineState& state, std::uint64_t attempt) {
  return state.outgoing && state.outgoing->attempt == attempt;
}

// Puts this attempt's record in the slot; the older attempt's cancel signal is given back to be fired.
std::optional<CancelSender> take_record(const Engine& engine, const PairingTarget& target,
                                        std::uint64_t attempt, CancelSender cancel) {
  return engine.with_state([&](EngineState& state) {
    std::optional<CancelSender> older;
    // A running record gives up its sender here, before the assignment below would destroy it; a
    // failed record has none left, so nothing is fired for it.
    if (state.outgoing) older = std::exchange(state.outgoing->cancel, std::nullopt);
    state.outgoing = OutgoingPair{.cancel = std::move(cancel),
                                  .deviceId = target.device.id,
                                  .deviceName = target.device.name,
                                  .code = std::nullopt,
                                  .message = std::nullopt,
                                  .status = PairStatus::Connecting,
                                  .attempt = attempt};
    return older;
  });
}

void show_code(const Engine& engine, std::uint64_t attempt, const std::string& code) {
  engine.with_state([&](EngineState& state) {
    if (!owns_record(state, attempt)) return;
    state.outgoing->code = code;
    state.outgoing->status = PairStatus::Waiting;
  });
  engine->snapshotNotify.fire();
}

void finish_record(const Engine& engine, std::uint64_t attempt, const util::Status& outcome) {
  engine.with_state([&](EngineState& state) {
    if (!owns_record(state, attempt)) return;
    if (outcome) {
      state.outgoing.reset();
      return;
    }
    // The race is over, so no one listens to the signal any more.
    state.outgoing->cancel.reset();
    state.outgoing->status = PairStatus::Failed;
    state.outgoing->message = outcome.error().outer();
  });
  engine->snapshotNotify.fire();
}

}  // namespace

asio::awaitable<util::Status> pair_with_device(Engine engine, std::string device_id) {
  auto found = find_target(engine, device_id);
  if (!found) co_return std::move(found).error();
  PairingTarget target = std::move(found).value();

  // fetch_add returns the value before the increment, so two attempts started at once still get
  // different numbers.
  const std::uint64_t attempt = engine->pairAttempt.fetch_add(1);
  auto [cancel_sender, cancel] = runtime::make_oneshot<PairCancel>();
  // Fired after the unlock, so that the older attempt's task never meets the engine lock held.
  if (auto older = take_record(engine, target, attempt, std::move(cancel_sender)))
    static_cast<void>(std::move(*older).send(PairCancel{}));
  engine->snapshotNotify.fire();

  // Captures by value, because the callback is moved into the exchange and called from there.
  ShowCode shown = [engine, attempt](const std::string& code) { show_code(engine, attempt, code); };
  auto exchange = request_pairing(engine, std::move(target), std::move(cancel), std::move(shown));
  util::Status outcome = co_await std::move(exchange);
  finish_record(engine, attempt, outcome);
  co_return outcome;
}

void cancel_pairing(const Engine& engine) {
  // Emptying the slot before the signal is sent makes the stopped attempt fail its owns_record
  // check, so its cancelled outcome does not reappear as a failed record.
  std::optional<OutgoingPair> taken =
      engine.with_state([](EngineState& state) { return std::exchange(state.outgoing, std::nullopt); });
  if (taken && taken->cancel) static_cast<void>(std::move(*taken->cancel).send(PairCancel{}));
  engine->snapshotNotify.fire();
}

}  // namespace velmoranth_core::engine::net
