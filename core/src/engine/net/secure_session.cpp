#include "engine/net/secure_session.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "crypto/sealed_frame.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_merge.hpp"
#include "engine/history/local_entry_id.hpp"
#include "engine/net/file_reception.hpp"
#include "engine/net_timings.hpp"
#include "engine/devices/peer_ops.hpp"
#include "engine/receiving/receive_policy.hpp"
#include "engine/receiving/received_file.hpp"
#include "engine/receiving/received_text.hpp"
#include "engine/history/remote_pin.hpp"
#include "media/file_names.hpp"
#include "platform/path_text.hpp"
#include "protocol/secure.hpp"

namespace velmoranth_core::engine::net {

namespace {

const protocol::Plain acknowledged{protocol::Plain::Ack{}};

// The largest image a peer may announce; a larger one is refused before any of it is read.
constexpr std::uint64_t max_image_bytes = 268'435'456;

// Who sealed the message, and the pair's cipher: a file's chunks are opened with them.
struct SenderKey {
  std::string from;
  std::shared_ptr<const crypto::SessionCipher> cipher;
};

std::optional<store::PairedPeer> find_sender(const Engine& engine, const std::string& from) {
  return engine.with_state([&](const EngineState& state) -> std::optional<store::PairedPeer> {
    const auto peer = std::ranges::find(state.config.peers, from, &store::PairedPeer::id);
    if (peer == state.config.peers.end()) return std::nullopt;
    return *peer;
  });
}

// An image or file clip: its bytes follow on this connection.
asio::awaitable<util::Status> take_file_clip(const Engine& engine, FramedConn& conn, net::IncomingFile incoming) {
  const protocol::ClipMeta& clip = incoming.clip;
  // An id some entry holds already stays that entry's: the new one (and an image's file) takes its own.
  incoming.entryId = local_entry_id(engine, clip.id);
  if (clip.kind == store::ClipKind::Image) {
    if (clip.size > max_image_bytes) {
      // Its chunks may follow the clip at once: read on until the sender has seen the answer.
      if (auto answered = co_await answer_error(conn, "too_large", "image too large"); !answered) co_return answered;
      co_await drain_after_answer(conn, engine->clock, engine->config.limits.net.answerDrain, answer_drain_bytes);
      co_return util::Status();
    }
    incoming.destination = {.folder = engine->mediaDir,
                            .name = incoming.entryId + "." + mime_to_extension(clip.mime.value_or("image/png"))};
  } else {
    std::error_code error;
    std::filesystem::create_directories(engine->downloadDir, error);
    if (error) co_return util::Error::from_os(error).context("create " + platform::path_text(engine->downloadDir));
    incoming.destination = {.folder = engine->downloadDir,
                            .name = media::sanitize_file_name(clip.name.value_or("file"))};
  }
  co_return co_await receive_file(engine, conn, std::move(incoming));
}

// Whether the history holds an entry under `clip_id` that came from the peer `peer_id`: what it received
// from that peer keeps the clip's id.
bool received_from(const Engine& engine, const std::string& clip_id, const std::string& peer_id) {
  return engine.with_state([&](const EngineState& state) {
    return std::ranges::any_of(state.history, [&](const store::HistoryEntry& entry) {
      return entry.id == clip_id && entry.sourceId == peer_id;
    });
  });
}

asio::awaitable<util::Status> take_clip(const Engine& engine, FramedConn& conn, const store::PairedPeer& peer,
                                        const SenderKey& sender, protocol::ClipMeta clip) {
  apply_authenticated_origin(engine, peer.id, clip);
  // Every clip counts as seen, also one that is then refused.
  const bool is_new = remember_seen_id(engine, clip.id);
  if (clip.kind != store::ClipKind::Text) {
    // Every real attempt, a resume too, carries a fresh id: a file under an id this sender used before is a
    // recorded exchange sent again, which must not write a copy each time, also after a restart.
    const bool replayed =
        clip.kind == store::ClipKind::File && (!remember_received_file(engine, peer.id, clip.id) || !is_new ||
                                               received_from(engine, clip.id, peer.id));
    net::IncomingFile incoming{.from = sender.from,
                               .peer = peer,
                               .cipher = sender.cipher,
                               .clip = std::move(clip),
                               .entryId = {},
                               .isNew = is_new,
                               .destination = {}};
    if (replayed) co_return co_await discard_file(engine, conn, std::move(incoming));
    co_return co_await take_file_clip(engine, conn, std::move(incoming));
  }
  if (auto written = co_await write_frame(conn, acknowledged); !written) co_return written;
  // Acknowledged first: the sender learns that the clip arrived, not that it was stored or applied. A repeat
  // of a clip seen lately is acknowledged again and goes no further.
  if (is_new) spawn_receive_text(engine, std::move(clip), peer);
  co_return util::Status();
}

// The message of an opened frame, the frame's body let go once it is decoded: a text clip is then held once.
util::Result<protocol::SecureMsg> decode_opened(crypto::OpenedBody opened) {
  const auto plaintext = opened.plaintext();
  return protocol::decode_secure_msg(
      std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
}

asio::awaitable<util::Status> act_on(const Engine& engine, FramedConn& conn, const store::PairedPeer& peer,
                                     const SenderKey& sender, protocol::SecureMsg message) {
  if (auto* clip = std::get_if<protocol::SecureMsg::Clip>(&message.message)) {
    co_return co_await take_clip(engine, conn, peer, sender, std::move(*clip));
  }
  if (auto* history = std::get_if<protocol::SecureMsg::History>(&message.message)) {
    merge_remote_history(engine, peer, std::move(history->items));
  } else if (const auto* pin = std::get_if<protocol::SecureMsg::Pin>(&message.message)) {
    apply_remote_pin(engine, peer, pin->hash, pin->text, pin->pinned);
  } else {
    forget_peer(engine, peer.id);
  }
  co_return co_await write_frame(conn, acknowledged);
}

}  // namespace

asio::awaitable<util::Status> secure_session(Engine engine, FramedConn conn, std::string from,
                                             asio::ip::address address, ConnectionSlot slot) {
  const auto peer = find_sender(engine, from);
  if (!peer) {
    // The sealed frame may still be on its way: read on until the sender has seen the answer, or closing
    // with it unread would reset the connection and could destroy the answer.
    if (auto answered = co_await answer_error(conn, "unknown_peer", "not paired"); !answered)
      co_return answered;
    co_await drain_after_answer(conn, engine->clock, engine->config.limits.net.answerDrain,
                                answer_drain_bytes);
    co_return util::Status();
  }
  auto cipher = crypto::session_cipher_from_key_text(peer->key);
  if (!cipher) co_return std::move(cipher).error();

  const auto deadline = runtime::saturating_add(engine->clock.now(), engine->config.limits.net.sealedFrame);
  auto body = co_await unless_pushed_out(slot, read_frame_until(conn, engine->clock, deadline));
  if (!body) co_return std::move(body).error();
  auto opened = crypto::open_frame(**cipher, from, std::move(body).value());
  if (!opened) co_return co_await answer_error(conn, "decrypt_failed", "");
  slot.release();
  conn.prove();

  auto message = decode_opened(std::move(opened).value());
  if (!message) co_return co_await answer_error(conn, "bad_request", message.error().full());
  mark_peer_seen(engine, *peer, address);
  const SenderKey sender{.from = std::move(from), .cipher = std::move(cipher).value()};
  co_return co_await act_on(engine, conn, *peer, sender, std::move(message).value());
}

}  // namespace velmoranth_core::engine::net
