#include "engine/net/file_reception.hpp"

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/failure_text.hpp"
#include "engine/log_target.hpp"
#include "engine/net/blocking_job.hpp"
#include "engine/net/file_writer.hpp"
#include "engine/net/log_target.hpp"
#include "engine/net_timings.hpp"
#include "engine/notices.hpp"
#include "engine/receiving/partial_file.hpp"
#include "engine/receiving/received_file.hpp"
#include "engine/receiving/transfer_keys.hpp"
#include "engine/receiving/transfers.hpp"
#include "engine/sending/send_entry.hpp"
#include "media/file_names.hpp"
#include "platform/rename_no_replace.hpp"
#include "runtime/step_deadline.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine::net {

namespace {

namespace fs = std::filesystem;

// Plaintext chunks waiting between the connection and the writer.
constexpr std::size_t plaintext_queue_chunks = 8;
// The body of a whole sealed chunk: what a chunk frame's reading reserves once its header is in.
constexpr std::size_t sealed_chunk_body = chunk_size + crypto::sealed_body_overhead;
// Names tried before a reception gives up finding a free one; only a folder filling as fast as names are
// tried gets there.
constexpr int max_name_attempts = 64;

util::Error failure(std::string text) { return util::Error(util::ErrorKind::Other, std::move(text)); }

// What a peer is told of a failure here: a local file's failure by its cause alone, since its own texts name
// this device's paths.
std::string peer_text(const util::Error& error) {
  if (error.is_io() && !error.is_transport()) return disk_failure_text(error);
  return error.outer();
}

std::string clip_label(const protocol::ClipMeta& clip) { return clip.name.value_or("이미지"); }

// A reception that failed here, not at the sender's end or by the user's hand: the user can act on it.
void tell_local_failure(const Engine& engine, const IncomingFile& incoming, const std::string& cause) {
  send_notice(*engine->events,
              Notice{Notice::Error{fmt::format("{} 받기 실패: {}", clip_label(incoming.clip), cause)}});
}

void tell_no_room(const Engine& engine, const IncomingFile& incoming, const std::string& refusal) {
  VM_LOG_WARN(log_target, "receiving {} from {}: {}", clip_label(incoming.clip), incoming.from, refusal);
  tell_local_failure(engine, incoming, refusal);
}

// The answer to a clip whose bytes may be on their way: the sender learns it from the answer, not from a
// reset that a close would send over the unread chunks.
asio::awaitable<void> refuse_during_bytes(const Engine& engine, FramedConn& conn, std::string code,
                                          std::string message) {
  const util::Status answered = co_await answer_error(conn, std::move(code), std::move(message));
  if (!answered) co_return;
  co_await drain_after_answer(conn, engine->clock, engine->config.limits.net.answerDrain, answer_drain_bytes);
}

fs::path partial_beside(fs::path destination) {
  destination += media::partial_file_suffix;
  return destination;
}

// Anything under the name, a link pointing nowhere included.
bool exists_now(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) && !error;
}

struct OpenPartial {
  PartialClaim claim;
  media::NewFile file;
  fs::path destination;
  std::uint64_t offset = 0;
  // The room left where the partial file lies; absent when the system could not say.
  std::optional<std::uint64_t> available;
};

std::optional<std::uint64_t> room_beside(const fs::path& file) {
  std::error_code error;
  const fs::space_info space = fs::space(file.parent_path(), error);
  if (error) return std::nullopt;
  return space.available;
}

// Without a key the partial file sits beside the destination and is always new: a name whose file or
// partial file is there, or that another reception holds, moves the destination on to the next free name.
util::Result<OpenPartial> create_keyless_partial(const Engine& engine, const Destination& destination) {
  const auto taken = [&](const fs::path& candidate) {
    const fs::path partial = partial_beside(candidate);
    return exists_now(candidate) || exists_now(partial) || is_partial_claimed(engine, partial);
  };
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    fs::path chosen = media::unique_download_path(destination.folder, destination.name, taken);
    auto claim = PartialClaim::take(engine, partial_beside(chosen));
    if (!claim) continue;
    // Read before the file is made, which takes no room while empty: once the file shows, the room it is
    // measured against is already known, and a disk that fills from then on fails at the writer.
    const std::optional<std::uint64_t> available = room_beside(claim->path());
    auto file = media::NewFile::create(claim->path());
    if (file) return OpenPartial{std::move(*claim), std::move(file).value(), std::move(chosen), 0, available};
    if (!exists_now(claim->path())) return std::move(file).error();
  }
  return failure("no free name for the received file");
}

// With a key the partial file is the one earlier attempts of this content wrote; writing goes on from its
// last whole chunk.
util::Result<OpenPartial> resume_keyed_partial(PartialClaim claim, fs::path destination, std::uint64_t size) {
  std::error_code error;
  std::uint64_t held = fs::file_size(claim.path(), error);
  if (error) held = 0;
  const std::uint64_t offset = std::min(held, size) / chunk_size * chunk_size;
  VM_TRY(media::NewFile file, media::NewFile::resume(claim.path(), offset));
  std::optional<std::uint64_t> available = room_beside(claim.path());
  return OpenPartial{std::move(claim), std::move(file), std::move(destination), offset, available};
}

// The partial file moved to its destination, or to the next free name when the destination was taken
// meanwhile: a file there, the user's or another reception's, is never replaced.
util::Result<fs::path> move_to_final(const fs::path& partial, fs::path candidate,
                                     const Destination& destination) {
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    VM_TRY(const bool moved, platform::rename_no_replace(partial, candidate));
    if (moved) return candidate;
    candidate = media::unique_download_path(destination.folder, destination.name, exists_now);
  }
  return failure("no free name for the received file");
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

struct ChunkReading {
  std::uint64_t offset = 0;
  // The next chunk's number, in its associated data.
  std::uint64_t index = 0;
  std::optional<TransferInfo> row;
  // The writer ended before the chunks did: its own failure is the reception's.
  bool writerGone = false;
};

// Reads, opens and hands on chunks until `size` bytes came, each read into a body the writer is done with
// when one came back, each read a step of `deadline`; without a writer they are dropped and their bodies
// read the next ones. Given up at a step's deadline, it starts again where it was: the frame in progress
// stays in the connection, and the reading's position in `reading`.
asio::awaitable<util::Status> read_chunks(
    const Engine& engine, FramedConn& conn, const IncomingFile& incoming, ChunkReading& reading,
    std::optional<runtime::BoundedSender<crypto::OpenedBody>>& to_writer,
    std::optional<runtime::Receiver<util::ByteBuffer>>& spent, runtime::StepDeadline& deadline) {
  const auto& timings = engine->config.limits.net;
  runtime::Clock& clock = engine->clock;
  const protocol::ClipMeta& clip = incoming.clip;
  crypto::FrameContext opening(*incoming.cipher);
  std::string aad;
  auto last_progress = clock.now();
  while (reading.offset < clip.size) {
    if (take_cancelled(engine, clip.id))
      co_return util::Error(util::ErrorKind::Cancelled, std::string(transfer_cancelled_message));
    if (auto returned = spent ? spent->try_recv() : std::nullopt) conn.reuse_frame_body(std::move(*returned));
    deadline.begin_step();
    auto body = co_await read_frame(conn, sealed_chunk_body);
    deadline.end_step();
    if (!body) co_return std::move(body).error();
    crypto::write_chunk_aad(aad, incoming.from, clip.id, reading.index);
    auto opened = opening.open(aad, *body);
    if (!opened) co_return std::move(opened).error();
    // An empty chunk moves nothing on but would restart the chunk limit: a reception kept open for good.
    if (opened->empty()) co_return failure("empty chunk");
    reading.offset += opened->size();
    ++reading.index;
    if (reading.offset > clip.size) co_return failure("size mismatch");
    if (!to_writer) {
      conn.reuse_frame_body(std::move(body).value());
    } else {
      crypto::OpenedBody chunk{std::move(body).value()};
      if (!co_await to_writer->send(std::move(chunk))) {
        reading.writerGone = true;
        co_return failure("writer stopped");
      }
    }
    if (reading.row && clock.now() - last_progress > timings.progressInterval) {
      reading.row->done = reading.offset;
      refresh_transfer(engine, *reading.row);
      last_progress = clock.now();
    }
  }
  co_return util::Status();
}

// read_chunks with each chunk's read bounded by the chunk limit ("응답 시간 초과"), kept for the whole file
// by one watcher; a chunk whose last bytes had arrived when its limit passed still counts. The writer's queue
// goes when this ends, which tells the writer that nothing more comes.
asio::awaitable<util::Status> read_chunks_within(
    const Engine& engine, FramedConn& conn, const IncomingFile& incoming, ChunkReading& reading,
    std::optional<runtime::BoundedSender<crypto::OpenedBody>> to_writer,
    std::optional<runtime::Receiver<util::ByteBuffer>> spent) {
  using namespace asio::experimental::awaitable_operators;
  runtime::StepDeadline deadline(engine->clock, engine->config.limits.net.chunk);
  for (;;) {
    auto read = read_chunks(engine, conn, incoming, reading, to_writer, spent, deadline);
    auto overrun = deadline.overrun();
    auto ended = co_await (std::move(read) || std::move(overrun));
    if (ended.index() == 0) co_return std::move(std::get<0>(ended));
    auto arrived = frame_arrived(conn);
    if (!arrived) co_return std::move(arrived).error();
    if (!*arrived) co_return util::Error::transport(util::ErrorKind::TimedOut, std::string(reply_timed_out));
  }
}

// Writes the bytes through the file writer; the row lives while they come.
asio::awaitable<util::Status> take_bytes(const Engine& engine, FramedConn& conn, const IncomingFile& incoming,
                                         OpenPartial& partial) {
  const protocol::ClipMeta& clip = incoming.clip;
  ChunkReading reading{.offset = partial.offset, .index = partial.offset / chunk_size, .row = std::nullopt};
  if (clip.size >= transfer_row_min_size) {
    reading.row = TransferInfo{.id = clip.id,
                               .name = clip.name.value_or("이미지"),
                               .deviceName = incoming.peer.name,
                               .direction = TransferDirection::Receive,
                               .done = partial.offset,
                               .total = clip.size};
  }
  auto [to_writer, chunks] = runtime::make_bounded_channel<crypto::OpenedBody>(
      plaintext_queue_chunks, runtime::TaskWakeups::PerHalfQueue);
  auto [to_reader, spent] = runtime::make_channel<util::ByteBuffer>();
  auto write = [file = std::move(partial.file), offset = partial.offset, size = clip.size,
                chunks = std::move(chunks), to_reader = std::move(to_reader)]() mutable {
    return file_writer(std::move(file), offset, size, std::move(chunks), std::move(to_reader));
  };
  auto writer = start_blocking_job(engine->runtime, std::move(write));
  if (reading.row) update_transfers(engine, reading.row);

  util::Status read =
      co_await read_chunks_within(engine, conn, incoming, reading, std::move(to_writer), std::move(spent));
  util::Status written = co_await finished_job(writer);
  if (reading.row) update_transfers(engine, std::nullopt, clip.id);
  if (reading.writerGone && !written) co_return written;
  co_return read ? written : read;
}

// The refusal of a file whose remaining bytes the room beside its partial file cannot hold.
std::optional<std::string> no_room_for(const OpenPartial& partial, std::uint64_t size) {
  const std::uint64_t needed = size - partial.offset;
  if (!partial.available || needed <= *partial.available) return std::nullopt;
  return no_room_text(needed, *partial.available);
}

// Opens the partial file: answered with the offset when the clip has a key, refused when the key was
// cancelled before, another reception writes the same partial file or the room left cannot hold the rest
// of the file. Nothing when the session has ended.
asio::awaitable<util::Result<std::optional<OpenPartial>>> open_partial(const Engine& engine, FramedConn& conn,
                                                                       const IncomingFile& incoming) {
  const protocol::ClipMeta& clip = incoming.clip;
  const fs::path destination = incoming.destination.folder / incoming.destination.name;
  if (!clip.resume) {
    auto create = [engine, destination = incoming.destination] {
      return create_keyless_partial(engine, destination);
    };
    auto created = co_await engine->runtime.spawn_blocking(std::move(create));
    if (!created) co_return std::move(created).error();
    if (const auto refusal = no_room_for(*created, clip.size)) {
      remove_quietly(created->claim.path());
      co_await refuse_during_bytes(engine, conn, "internal", *refusal);
      tell_no_room(engine, incoming, *refusal);
      co_return std::nullopt;
    }
    co_return std::move(created).value();
  }
  if (has_transfer_key(engine, incoming.from, *clip.resume)) {
    auto answered = co_await answer_error(conn, "cancelled", std::string(transfer_cancelled_message));
    if (!answered) co_return std::move(answered).error();
    co_return std::nullopt;
  }
  const bool is_image = clip.kind == store::ClipKind::Image;
  auto claim =
      PartialClaim::take(engine, partial_file_path(engine, incoming.from, *clip.resume, clip.size, is_image));
  if (!claim) co_return failure("partial file busy");
  auto resume = [claim = std::move(*claim), destination, size = clip.size]() mutable {
    return resume_keyed_partial(std::move(claim), destination, size);
  };
  auto opened = co_await engine->runtime.spawn_blocking(std::move(resume));
  if (!opened) co_return std::move(opened).error();
  if (const auto refusal = no_room_for(*opened, clip.size)) {
    // Nothing was sent yet: the sender reads this answer in place of the offset.
    auto answered = co_await answer_error(conn, "internal", *refusal);
    if (!answered) co_return std::move(answered).error();
    tell_no_room(engine, incoming, *refusal);
    co_return std::nullopt;
  }
  const protocol::Plain offset{protocol::Plain::Offset{opened->offset}};
  if (auto answered = co_await write_frame(conn, offset); !answered) co_return std::move(answered).error();
  co_return std::move(opened).value();
}

}  // namespace

asio::awaitable<util::Status> discard_file(Engine engine, FramedConn& conn, IncomingFile incoming) {
  if (incoming.clip.resume) {
    const protocol::Plain offset{protocol::Plain::Offset{0}};
    if (auto answered = co_await write_frame(conn, offset); !answered) co_return answered;
  }
  ChunkReading reading{.offset = 0, .index = 0, .row = std::nullopt};
  if (auto read = co_await read_chunks_within(engine, conn, incoming, reading, std::nullopt, std::nullopt);
      !read) {
    if (!read.error().is_transport())
      co_await refuse_during_bytes(engine, conn, "internal", peer_text(read.error()));
    co_return read;
  }
  const protocol::Plain acknowledged{protocol::Plain::Ack{}};
  co_return co_await write_frame(conn, acknowledged);
}

asio::awaitable<util::Status> receive_file(Engine engine, FramedConn& conn, IncomingFile incoming) {
  const protocol::ClipMeta& clip = incoming.clip;
  VM_LOG_DEBUG(steps_log_target, "file clip arriving");
  auto opened = co_await open_partial(engine, conn, incoming);
  if (!opened) {
    util::Error error = std::move(opened).error();
    VM_LOG_WARN(log_target, "receiving {} from {}: {}", clip_label(clip), incoming.from, error.full());
    // Without a key the chunks follow the clip at once.
    if (!error.is_transport()) co_await refuse_during_bytes(engine, conn, "internal", peer_text(error));
    if (error.is_io() && !error.is_transport())
      tell_local_failure(engine, incoming, disk_failure_text(error));
    co_return error;
  }
  if (!*opened) co_return util::Status();
  OpenPartial partial = std::move(**opened);
  const fs::path partial_path = partial.claim.path();

  if (auto taken = co_await take_bytes(engine, conn, incoming, partial); !taken) {
    const util::Error& error = taken.error();
    const bool cancelled = error.kind() == util::ErrorKind::Cancelled;
    if (!clip.resume || cancelled) remove_quietly(partial_path);
    if (clip.resume && cancelled) remember_transfer_key(engine, incoming.from, *clip.resume);
    std::string code = cancelled ? "cancelled" : "internal";
    if (!cancelled) {
      VM_LOG_WARN(log_target, "receiving {} from {}: {}", clip_label(clip), incoming.from, error.full());
    }
    // After a failure of the connection itself nothing more comes that would need reading.
    if (error.is_transport()) {
      static_cast<void>(co_await answer_error(conn, std::move(code), error.outer()));
    } else {
      co_await refuse_during_bytes(engine, conn, std::move(code), peer_text(error));
    }
    if (error.is_io() && !error.is_transport())
      tell_local_failure(engine, incoming, disk_failure_text(error));
    co_return taken;
  }

  VM_LOG_DEBUG(steps_log_target, "file bytes written");
  auto finish = [partial_path, destination = partial.destination, wanted = incoming.destination] {
    return move_to_final(partial_path, destination, wanted);
  };
  auto final_path = co_await engine->runtime.spawn_blocking(std::move(finish));
  if (!final_path) {
    VM_LOG_WARN(log_target, "receiving {} from {}: {}", clip_label(clip), incoming.from,
                final_path.error().full());
    tell_local_failure(engine, incoming, disk_failure_text(final_path.error()));
    co_return std::move(final_path).error();
  }
  const protocol::Plain acknowledged{protocol::Plain::Ack{}};
  if (auto answered = co_await write_frame(conn, acknowledged); !answered) co_return answered;
  if (incoming.isNew) {
    protocol::ClipMeta taken_clip = std::move(incoming.clip);
    taken_clip.id = std::move(incoming.entryId);
    spawn_receive_file_clip(engine, std::move(taken_clip), std::move(incoming.peer), std::move(*final_path));
  } else if (clip.kind == store::ClipKind::Image) {
    remove_quietly(*final_path);
  }
  co_return util::Status();
}

}  // namespace velmoranth_core::engine::net
