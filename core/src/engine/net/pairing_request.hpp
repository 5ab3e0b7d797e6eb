#pragma once

// The asking side of pairing: this device asks another one to pair, both show the same code, and the other
// device's user decides.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "engine/engine_state.hpp"
#include "protocol/device_identity.hpp"
#include "runtime/oneshot.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

inline constexpr std::string_view pairing_cancelled = "취소됨";
inline constexpr std::string_view pairing_refused = "상대 기기에서 거절했습니다";
// The challenge came from another device than the one dialled: whoever answers at an address could
// otherwise pair under any id, a paired device's included, and replace its key.
inline constexpr std::string_view other_device_answered = "다른 기기가 응답했습니다 (주소가 바뀜)";

// The device to pair with, as the device table has it, and where it was seen.
struct PairingTarget {
  protocol::DeviceIdentity device;
  asio::ip::address address;
};

// Called once the code is known, for the user to compare with the code on the other device.
using ShowCode = std::function<void(const std::string& code)>;

// Connects to the target, sends a pair request with a fresh key pair, takes the challenge (an error reply
// fails with its message; a challenge from another id than the target's fails before any code is made),
// derives the session key and the code, shows the code and waits for the result. An acceptance stores the
// other device as paired at the dialled address and records a sighting of it; a refusal fails with "상대
// 기기에서 거절했습니다". `cancel` ends the attempt at any step with "취소됨", closing the connection, which
// the other device takes as the request withdrawn. The private key is wiped however the attempt ends.
asio::awaitable<util::Status> request_pairing(Engine engine, PairingTarget target,
                                              runtime::OneShotReceiver<PairCancel> cancel,
                                              ShowCode show_code);

}  // namespace velmoranth_core::engine::net
