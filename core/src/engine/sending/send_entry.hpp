#pragma once

// Sending a history entry to the paired peers: at once to each one that can take it, through its outbox
// queue to the others.

#include <asio/awaitable.hpp>

#include <cstddef>
#include <string_view>

#include "crypto/sealed_frame.hpp"
#include "engine/peer_target.hpp"
#include "protocol/frame.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;

// The text of a send that the user, or the peer, cancelled (ErrorKind::Cancelled). Such a send is neither a
// failure of the device nor anything to retry.
inline constexpr std::string_view transfer_cancelled_message = "전송을 취소했습니다";

// The text of a send refused before connecting (ErrorKind::TooLarge): its sealed message would pass the
// frame limit, which every peer refuses. Retrying cannot help, so such an entry is never queued.
inline constexpr std::string_view entry_too_large_message = "항목이 너무 커서 보낼 수 없습니다";
// The largest secure message whose sealed frame stays within the frame limit.
inline constexpr std::size_t max_sealed_plaintext = protocol::max_frame_body - crypto::sealed_body_overhead;

// Sends one entry to one peer now, stamped with the current time. Success clears the device's last error. A
// failure other than a cancellation is logged, becomes the device's last error (taking the device offline
// when it carries the transport mark) and queues the entry for the peer, unless it is too large to send; a
// refusal by the peer is also shown to the user, and an "unknown peer" answer makes the queue wait.
asio::awaitable<void> send_entry_task(Engine engine, store::HistoryEntry entry, PeerTarget target);

// Sends or queues `entry` for every paired peer but the device it came from, whatever their automatic
// sending, and returns how many peers that was; 0 while paused, when nothing is queued either. Sends run as
// their own tasks.
std::size_t send_entry_to_peers(const Engine& engine, const store::HistoryEntry& entry);

// The same for a new local entry, to the peers select_auto_send_peers picks; nothing at all while paused.
void queue_to_peers(const Engine& engine, const store::HistoryEntry& entry, bool skip_apple_peers,
                    bool explicit_send);

}  // namespace velmoranth_core::engine
