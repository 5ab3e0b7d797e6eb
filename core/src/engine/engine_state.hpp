#pragma once

// The records behind the engine lock and the echo lock.

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "media/fingerprint.hpp"
#include "protocol/device_identity.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "store/config.hpp"
#include "store/history.hpp"
#include "store/outbox.hpp"
#include "store/received_clips.hpp"

namespace velmoranth_core::engine {

// One device the engine knows on the network, paired or not.
struct DeviceState {
  std::string id;
  std::string name;  // as the device announces itself
  std::string platform;
  std::optional<std::string> os;
  std::uint16_t port = 0;                // 0 when unknown
  std::vector<std::string> caps;         // from the device's last recorded hello
  std::optional<std::string> lastError;  // of the last send to the device
  runtime::Clock::Instant addedAt{};
  std::optional<runtime::Clock::Instant> capsProbedAt;
  // Absent until the device is seen, and again after a send to it failed with the transport mark.
  std::optional<runtime::Clock::Instant> lastSeen;
  // Added by address by the user; never cleared, and such a row is never forgotten.
  bool manual = false;
  std::optional<asio::ip::address> address;

  bool operator==(const DeviceState&) const = default;
};

// What a device announced about itself.
struct Sighting {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> os;
  std::uint16_t port = 0;

  bool operator==(const Sighting&) const = default;
};

// A paired device's address in use, defended against unauthenticated sightings that place the device
// elsewhere: such a sighting waits while hello probes ask the address in use whether the device is still
// there.
struct AddressCheck {
  // The newest sighting elsewhere, and where it came from; it takes effect when the probes find the device
  // gone.
  std::optional<Sighting> held;
  std::optional<asio::ip::address> heldAddress;
  bool probing = false;
  std::optional<runtime::Clock::Instant> probedAt;
  std::optional<runtime::Clock::Instant> warnedAt;
  // Set while the row stands where only such a sighting placed it: where the device was before, which the
  // paired record keeps and which is probed until a sealed frame from the device settles the move.
  std::optional<asio::ip::tcp::endpoint> confirmed;
  // Whether a task probes `confirmed` now.
  bool watching = false;
};

// An incoming pair request waiting for the user's answer.
struct PendingPairRequest {
  std::string requestId;
  protocol::DeviceIdentity device;
  std::string address;
  std::string code;
  // True accepts. Taken by the answer; dropping it refuses.
  std::optional<runtime::OneShotSender<bool>> answer;
};

enum class PairStatus { Connecting, Waiting, Failed };

// What the cancel signal of a running pairing attempt carries.
struct PairCancel {};

// The user's own pairing attempt.
struct OutgoingPair {
  // Present while the attempt that made the record runs.
  std::optional<runtime::OneShotSender<PairCancel>> cancel;
  std::string deviceId;
  std::string deviceName;
  std::optional<std::string> code;
  std::optional<std::string> message;  // why it failed
  PairStatus status = PairStatus::Connecting;
  std::uint64_t attempt = 0;
};

enum class TransferDirection { Send, Receive };

// One file transfer in progress, as the user interface lists it.
struct TransferInfo {
  std::string id;
  std::string name;
  std::string deviceName;
  TransferDirection direction = TransferDirection::Send;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  bool operator==(const TransferInfo&) const = default;
};

// A received file written moments ago; files that arrive together reach the clipboard together.
struct RecentFile {
  std::filesystem::path path;
  runtime::Clock::Instant at{};

  bool operator==(const RecentFile&) const = default;
};

// The own files of an entry that left the history. They stay until a history file without the entry has
// landed: deleted before, a crash would bring the entry back from the older file without them.
struct HeldFiles {
  std::uint64_t revision = 0;  // the history revision at which the entry left
  std::string entryId;
  std::vector<std::string> files;

  bool operator==(const HeldFiles&) const = default;
};

// An entry a paired peer refused: the text the user was shown for it, and whether the refusal was for lack
// of room at the peer's end, which keeps the entry back until a later delivery to that peer succeeds.
struct EntryRefusal {
  std::string text;
  bool forRoom = false;

  bool operator==(const EntryRefusal&) const = default;
};

// What a paired peer's answers ask of later sends to it.
struct SendHold {
  // After the peer answered that it does not know this device, its queue waits until then; every such
  // answer in a row doubles the wait.
  std::optional<runtime::Clock::Instant> retryAt;
  runtime::Clock::Duration wait{};
  std::map<std::string, EntryRefusal> refusals;  // by entry id

  bool operator==(const SendHold&) const = default;
};

struct EngineState {
  store::Config config;
  std::unordered_map<std::string, DeviceState> devices;
  std::vector<store::HistoryEntry> history;  // newest first
  std::vector<HeldFiles> heldFiles;          // by revision, oldest first
  std::vector<PendingPairRequest> incoming;  // oldest first
  // When each requesting address last had a "pairRequest" notice raised, for those of the last
  // pair_notice_interval.
  std::map<std::string, runtime::Clock::Instant> pairNoticesAt;
  std::optional<OutgoingPair> outgoing;
  std::map<std::string, TransferInfo> transfers;
  std::deque<std::string> seenIds;     // clip ids received lately, oldest first
  store::ReceivedClips receivedClips;  // file clips received lately, oldest first; outlives a restart
  std::vector<std::string> onlineIds;  // sorted, as of the last probe tick
  std::vector<RecentFile> recentFiles;
  store::Outbox outbox;
  // A peer id while its outbox flush runs; "history:" and the id while its history sync runs.
  std::set<std::string> busy;
  std::map<std::string, SendHold> sendHolds;  // by paired peer id
  // Paired peers whose remembered address a sighting saved less than address_save_interval ago, each with
  // whether a later sighting moved it again (saved when the interval ends).
  std::map<std::string, bool> addressSaveWindows;
  // Paired peers placed elsewhere by an unauthenticated sighting lately.
  std::map<std::string, AddressCheck> addressChecks;
  bool paused = false;                      // never stored: every start begins unpaused
  std::optional<std::int64_t> pausedUntil;  // Unix ms
};

// A content seen or received lately: the content hash of a text, or the fingerprint of an image.
using EchoKey = std::variant<std::string, media::ImageFingerprint>;

struct EchoEntry {
  EchoKey key;
  runtime::Clock::Instant at{};

  bool operator==(const EchoEntry&) const = default;
};

struct EchoState {
  // The clipboard's change counter right after the engine's last own write.
  std::optional<std::uint32_t> ownWriteSeq;
  // Content hash of what the engine last wrote to or saw on the clipboard.
  std::optional<std::string> lastHash;
  std::int64_t lastChangeMs = 0;  // Unix ms of the content now on the clipboard
  std::deque<EchoEntry> recent;   // oldest first
};

}  // namespace velmoranth_core::engine
