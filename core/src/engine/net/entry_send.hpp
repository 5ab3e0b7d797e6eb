#pragma once

// Sending one history entry to one paired peer: the clip message, for an image or a file its bytes in
// sealed chunks (resumed where an earlier attempt stopped when the peer can), and the peer's verdict.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/peer_target.hpp"
#include "store/history.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// Identifies a file's content across attempts: an entry's file of one size and last-write time (Unix ms).
// A file edited in place at the same size gets another key, so it never resumes onto the old bytes.
std::string resume_key(std::string_view entry_id, std::uint64_t size, std::uint64_t modified_ms);

// Sends `entry` (stamped with its own time when `backlog`, else with now) and waits for the final reply.
// A cancellation by the user or the peer fails with "전송을 취소했습니다". Failures of the local file
// ("파일 경로 없음", "파일을 읽을 수 없습니다", "파일 크기가 전송 중 바뀌었습니다", the reader's) never carry the
// transport mark: they say nothing about the peer.
asio::awaitable<util::Status> send_entry_to_peer(Engine engine, PeerTarget target, store::HistoryEntry entry,
                                                 bool backlog);

}  // namespace velmoranth_core::engine::net
