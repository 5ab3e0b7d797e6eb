#pragma once

// The user's own pairing attempt as the engine state keeps it: one `OutgoingPair` record that the snapshots
// show, around the exchange of the asking side.

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

inline constexpr std::string_view device_not_found = "기기를 찾을 수 없습니다";
inline constexpr std::string_view device_address_unknown = "기기 주소를 알 수 없습니다";

// Pairs with the device that the device table lists under `device_id`. A device that is not listed, or
// whose address is unknown, fails at once and leaves the record as it was. Otherwise the attempt takes the
// record (a running older attempt is stopped and ends with "취소됨"), shows its code there once known, and
// at its end removes the record on success or marks it failed with the failure's own text, code kept. Each
// change checks that the record is still this attempt's: after `cancel_pair` or a newer attempt took it,
// this one changes nothing. Raises no notice.
asio::awaitable<util::Status> pair_with_device(Engine engine, std::string device_id);

// Takes the record out, whatever its status, and stops the attempt that made it if that still runs; wakes
// the snapshot task.
void cancel_pairing(const Engine& engine);

}  // namespace velmoranth_core::engine::net
