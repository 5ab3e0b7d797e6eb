#pragma once

// The connection survey: can this device be reached, can it reach each paired device, and if not, what the
// user should check. Made on demand from scratch, it only reads: apart from its probe connections and one
// log line it changes and stores nothing.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.hpp"
#include "runtime/clock.hpp"

namespace velmoranth_core::engine {

class Engine;

// One IPv4 address of this machine.
struct InterfaceAddress {
  std::string ip;  // dotted decimal
  std::uint8_t prefix = 0;

  bool operator==(const InterfaceAddress&) const = default;
};

// One paired device. A device counts as reachable exactly when `rttMs` is present.
struct DiagnosticPeer {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> address;  // dotted IPv4 or the compressed IPv6 form, no zone
  bool seen = false;                   // sighted less than 15 s ago, or stamped later than now
  std::optional<std::uint64_t> lastSeenSecs;
  // Only for a hello that carried the device's own id.
  std::optional<std::uint64_t> rttMs;
  std::optional<std::string> probeError;
  std::optional<std::string> lastError;
  std::uint64_t pending = 0;  // entries in its outbox queue
  std::vector<std::string> caps;

  bool operator==(const DiagnosticPeer&) const = default;
};

enum class HintLevel { Error, Warn, Ok };

struct DiagnosticHint {
  HintLevel level = HintLevel::Ok;
  std::string text;

  bool operator==(const DiagnosticHint&) const = default;
};

// Fields in the order of the keys of its JSON form.
struct Diagnostics {
  std::string version;
  std::string platform;
  std::optional<std::string> os;
  std::string deviceName;
  std::uint16_t port = 0;  // the port the listener is bound to
  bool listening = false;  // this device's own listener answered a hello on 127.0.0.1
  std::vector<InterfaceAddress> addresses;
  bool mdns = false;
  bool beacon = false;
  std::uint64_t seenNearby = 0;  // rows of the device table sighted less than 15 s ago, paired ones included
  std::vector<DiagnosticPeer> peers;  // in the order of the paired-device list
  std::vector<DiagnosticHint> hints;  // never empty

  bool operator==(const Diagnostics&) const = default;
};

// A paired device's record on its way to its probe, with where to probe it: nothing when no IP address is
// known or the port is 0.
struct PeerProbe {
  DiagnosticPeer peer;
  std::optional<asio::ip::tcp::endpoint> address;

  bool operator==(const PeerProbe&) const = default;
};

// What the survey copies out of the engine state in its one hold of the engine lock.
struct DeviceSurvey {
  std::uint64_t seenNearby = 0;
  std::vector<PeerProbe> peers;  // in the order of the paired-device list

  bool operator==(const DeviceSurvey&) const = default;
};

inline constexpr std::string_view unknown_address_error = "주소 모름";
inline constexpr std::string_view other_device_answered_error = "다른 기기가 응답했습니다 (주소가 바뀜)";

// The program's version, as the survey reports it.
std::string_view program_version();

// The survey of the engine state at `now`; the caller holds the engine lock. Each paired device's address
// is its row's address, else its remembered `lastIp` read as IPv4 or else IPv6 (a text that is neither gives
// none); its port is its row's port when not 0, else its remembered `lastPort`.
DeviceSurvey survey_devices(const EngineState& state, runtime::Clock::Instant now);

// Whether `address` is an IPv4 address outside every subnet of `addresses`. False for anything that is
// not a dotted IPv4 text of at most 15 characters, for 127.x.x.x and when `addresses` is empty, so that in
// doubt a device counts as being on the local network. Only entries with a dotted IPv4 `ip` and a prefix of
// 1 to 32 contain anything.
bool outside_local_subnets(std::string_view address, std::span<const InterfaceAddress> addresses);

// The findings in rule order: no address, listener silent, discovery off, one per paired device that is
// unreachable or has entries waiting, and an all-clear when none of those applies.
std::vector<DiagnosticHint> diagnostic_hints(const Diagnostics& diagnostics);

// Completes the record with `rttMs` or `probeError` from one hello exchange at the probe address, timed on
// the engine's clock; "주소 모름" without any connection when there is no probe address.
asio::awaitable<DiagnosticPeer> probe_peer_for_diagnostics(PeerProbe probe, Engine engine);

// The whole survey: identity and interfaces, the hello exchange with this device's own listener on
// 127.0.0.1, the device table, every paired device probed at once (collected in list order; a probe task
// that ends abnormally leaves its device out), the hints, and one info line "diagnostics: listening={}
// peers={} reachable={}". Never fails: every problem becomes a field value or a hint.
asio::awaitable<Diagnostics> build_diagnostics(Engine engine);

// Compact JSON, keys in field order, every key always written (null for an absent value).
std::string serialize_diagnostics(const Diagnostics& diagnostics);

}  // namespace velmoranth_core::engine
