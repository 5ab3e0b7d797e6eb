#include "engine/net/entry_send.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "crypto/sealed_frame.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/log_target.hpp"
#include "engine/net/blocking_job.hpp"
#include "engine/net/file_chunk_reader.hpp"
#include "engine/net_timings.hpp"
#include "engine/net/secure_request.hpp"
#include "engine/random_id.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/receiving/transfers.hpp"
#include "protocol/rich_text.hpp"
#include "protocol/secure.hpp"
#include "runtime/step_deadline.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine::net {

namespace {

namespace fs = std::filesystem;

// What a sealed chunk frame adds to its plaintext: the length header, the nonce and the tag.
constexpr std::size_t chunk_frame_overhead = protocol::frame_header_size + crypto::sealed_body_overhead;
// Sealed chunks waiting between the reader and the connection.
constexpr std::size_t sealed_queue_chunks = 4;

struct OutgoingFile {
  fs::path path;
  std::uint64_t size = 0;
  std::uint64_t modifiedMs = 0;
};

util::Error cancelled() {
  return util::Error(util::ErrorKind::Cancelled, std::string(transfer_cancelled_message));
}

fs::path path_from_text(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::uint64_t unix_ms(fs::file_time_type written) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(written).time_since_epoch())
                      .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

util::Result<OutgoingFile> outgoing_file(const store::HistoryEntry& entry) {
  if (!entry.path) return util::Error(util::ErrorKind::NotFound, "파일 경로 없음");
  OutgoingFile file{.path = path_from_text(*entry.path), .size = 0, .modifiedMs = 0};
  std::error_code error;
  file.size = fs::file_size(file.path, error);
  if (!error) {
    const auto written = fs::last_write_time(file.path, error);
    if (!error) file.modifiedMs = unix_ms(written);
  }
  if (error) return util::Error::from_os(error).context("파일을 읽을 수 없습니다");
  return file;
}

protocol::ClipMeta clip_for_entry(const Engine& engine, const store::HistoryEntry& entry,
                                  const std::optional<OutgoingFile>& file, bool can_resume, bool backlog) {
  const protocol::DeviceIdentity own = local_identity(engine);
  protocol::ClipMeta clip;
  clip.id = new_random_id();
  clip.kind = entry.kind;
  clip.name = entry.name;
  clip.mime = entry.mime;
  clip.size = file ? file->size : 0;
  clip.ts = backlog ? entry.ts : engine->clock.wall_ms();
  clip.origin = own.id;
  clip.originName = own.name;
  clip.originPlatform = own.platform;
  clip.backlog = backlog;
  clip.sensitive = entry.sensitive;
  if (entry.kind == store::ClipKind::Text) {
    clip.text = entry.text;
    if (!entry.sensitive && entry.rich) {
      // A side file that cannot be read only costs the rich parts.
      if (auto rich = protocol::load_rich_text(path_from_text(*entry.rich))) {
        clip.html = std::move(rich->html);
        clip.rtf = std::move(rich->rtf);
      }
    }
  }
  if (file && can_resume && file->size >= transfer_row_min_size)
    clip.resume = resume_key(entry.id, file->size, file->modifiedMs);
  return clip;
}

// The receiver's answer to a resume key: where to start.
asio::awaitable<util::Result<std::uint64_t>> start_offset(FramedConn& conn, runtime::Clock& clock,
                                                          runtime::Clock::Duration limit, std::uint64_t size) {
  auto reply = co_await read_frame_timeout(conn, clock, limit);
  if (!reply) co_return std::move(reply).error();
  const util::Error unexpected(util::ErrorKind::InvalidData, std::string(unexpected_reply));
  if (const auto* offset = std::get_if<protocol::Plain::Offset>(&reply->message)) {
    if (offset->offset > size || offset->offset % chunk_size != 0) co_return unexpected;
    co_return offset->offset;
  }
  if (const auto* refused = std::get_if<protocol::Plain::Error>(&reply->message))
    co_return refusal_error(*refused);
  co_return unexpected;
}

struct ChunkPhase {
  OutgoingFile file;
  ChunkSealing sealing;
  std::uint64_t start = 0;
  std::optional<TransferInfo> row;
};

// Writes the chunks the reader seals, stopping before the next one when the user cancels; each written
// frame goes back to the reader to be sealed into again. Each write is a step of `deadline`.
asio::awaitable<util::Status> write_chunks(const Engine& engine, FramedConn& conn,
                                           runtime::Receiver<crypto::SealedFrame>& chunks,
                                           runtime::Sender<crypto::SealedFrame>& spent, ChunkPhase& phase,
                                           std::uint64_t& done, runtime::StepDeadline& deadline) {
  const auto& timings = engine->config.limits.net;
  runtime::Clock& clock = engine->clock;
  auto last_progress = clock.now();
  while (auto chunk = co_await chunks.recv()) {
    if (take_cancelled(engine, phase.sealing.clipId)) co_return cancelled();
    deadline.begin_step();
    auto written = co_await write_bytes(conn, *chunk);
    deadline.end_step();
    if (!written) co_return written;
    done += chunk->size() - chunk_frame_overhead;
    spent.send(std::move(*chunk));
    if (engine->config.chunkDelay) co_await clock.sleep_for(*engine->config.chunkDelay);
    if (phase.row && clock.now() - last_progress > timings.progressInterval) {
      phase.row->done = done;
      refresh_transfer(engine, *phase.row);
      last_progress = clock.now();
    }
  }
  co_return util::Status();
}

// How the chunk phase ended: by the writing's own end, or by the peer, whose answer (or the end of whose
// stream) came before the last chunk went.
struct ChunksEnd {
  util::Status status;
  bool peerFirst = false;
};

asio::awaitable<ChunksEnd> send_chunks(const Engine& engine, FramedConn& conn, ChunkPhase phase) {
  auto [to_queue, chunks] = runtime::make_bounded_channel<crypto::SealedFrame>(
      sealed_queue_chunks, runtime::TaskWakeups::PerHalfQueue);
  auto [spent, written_frames] = runtime::make_channel<crypto::SealedFrame>();
  auto read = [path = phase.file.path, sealing = phase.sealing, start = phase.start, size = phase.file.size,
               out = std::move(to_queue), written_frames = std::move(written_frames)]() mutable {
    return file_chunk_reader(path, sealing, start, size, std::move(out), std::move(written_frames));
  };
  auto reader = start_blocking_job(engine->runtime, std::move(read));
  if (phase.row) update_transfers(engine, phase.row);

  std::uint64_t done = phase.start;
  // One read waits beside the writes. A receiver that stops early (its user cancelled, say) answers while
  // chunks are on their way; writing on would only fill buffers that it no longer reads. Each chunk's write
  // has the chunk limit, kept for the whole phase by one watcher.
  using namespace asio::experimental::awaitable_operators;
  runtime::StepDeadline deadline(engine->clock, engine->config.limits.net.chunk);
  auto writing = write_chunks(engine, conn, chunks, spent, phase, done, deadline);
  auto watching = wait_for_byte(conn);
  auto overrun = deadline.overrun();
  auto ended = co_await (std::move(writing) || std::move(watching) || std::move(overrun));
  chunks.close();
  util::Status read_status = co_await finished_job(reader);
  if (phase.row) update_transfers(engine, std::nullopt, phase.row->id);
  // A receiver quick to take a small file answers while the writer still waits to learn that no chunk
  // follows: with every byte out, its answer is the final one.
  if (ended.index() == 1 && done != phase.file.size)
    co_return ChunksEnd{.status = std::move(std::get<1>(ended)), .peerFirst = true};
  util::Status written =
      ended.index() == 0   ? std::move(std::get<0>(ended))
      : ended.index() == 1 ? std::move(std::get<1>(ended))
                           : util::Error::transport(util::ErrorKind::TimedOut, std::string(write_timed_out));
  if (!written) co_return ChunksEnd{.status = std::move(written)};
  if (!read_status) co_return ChunksEnd{.status = std::move(read_status)};
  if (done != phase.file.size)
    co_return ChunksEnd{.status = util::Error(util::ErrorKind::InvalidData, "파일 크기가 전송 중 바뀌었습니다")};
  co_return ChunksEnd{};
}

// The answer of a peer that spoke before the file's end: its refusal, never an acknowledgement.
asio::awaitable<util::Status> early_answer(FramedConn& conn, runtime::Clock& clock, runtime::Clock::Duration limit) {
  auto answer = co_await interpret_reply(conn, clock, limit);
  if (answer) co_return util::Error(util::ErrorKind::InvalidData, std::string(unexpected_reply));
  co_return answer;
}

}  // namespace

std::string resume_key(std::string_view entry_id, std::uint64_t size, std::uint64_t modified_ms) {
  return std::string(entry_id) + "-" + std::to_string(size) + "-" + std::to_string(modified_ms);
}

asio::awaitable<util::Status> send_entry_to_peer(Engine engine, PeerTarget target, store::HistoryEntry entry,
                                                 bool backlog) {
  std::optional<OutgoingFile> file;
  if (entry.kind != store::ClipKind::Text) {
    auto found = outgoing_file(entry);
    if (!found) co_return std::move(found).error();
    file = std::move(found).value();
  }
  protocol::SecureMsg message{clip_for_entry(engine, entry, file, target.canResume, backlog)};
  const auto& clip = std::get<protocol::ClipMeta>(message.message);
  const auto& timings = engine->config.limits.net;
  const std::string own_id = clip.origin;

  auto sent = co_await send_secure_msg(engine->clock, timings.connect, timings.chunk, own_id, target, message);
  if (!sent) co_return std::move(sent).error();
  VM_LOG_DEBUG(steps_log_target, "clip offered");
  FramedConn& conn = *sent;

  std::uint64_t start = 0;
  if (clip.resume) {
    auto offset = co_await start_offset(conn, engine->clock, timings.offsetReply, clip.size);
    if (!offset) co_return std::move(offset).error();
    start = *offset;
  }
  if (file && start < file->size) {
    ChunkPhase phase{.file = *file,
                     .sealing = {.cipher = *crypto::session_cipher_from_key(target.sessionKey),
                                 .ownId = own_id,
                                 .clipId = clip.id},
                     .start = start,
                     .row = std::nullopt};
    if (file->size >= transfer_row_min_size) {
      phase.row = TransferInfo{.id = clip.id,
                               .name = clip.name.value_or("이미지"),
                               .deviceName = target.peer.name,
                               .direction = TransferDirection::Send,
                               .done = start,
                               .total = file->size};
    }
    auto chunks = co_await send_chunks(engine, conn, std::move(phase));
    VM_LOG_DEBUG(steps_log_target, "chunks sent");
    if (chunks.peerFirst) {
      // The stream ended or broke: that is the outcome. Otherwise an answer waits in the buffer.
      if (!chunks.status) co_return std::move(chunks.status);
      co_return co_await early_answer(conn, engine->clock, timings.requestReply);
    }
    if (!chunks.status) {
      // A write can still fail on a peer that answered in the same instant and closed: its answer, when one
      // came, is the outcome.
      if (chunks.status.error().is_transport()) {
        auto answer = co_await interpret_reply(conn, engine->clock, timings.requestReply);
        if (!answer && !answer.error().is_transport()) co_return answer;
      }
      co_return std::move(chunks.status);
    }
  }
  co_return co_await interpret_reply(conn, engine->clock, final_reply_limit(timings, clip.size));
}

}  // namespace velmoranth_core::engine::net
