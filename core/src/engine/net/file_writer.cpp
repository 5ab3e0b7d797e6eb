/*
 * Drains a queue of opened chunks into one file, blocking its thread, and batches small chunks
 * into shared writes. The spans of a batch point into the chunk bodies, so these are handed back
 * after the write. When the queue ends, the position reached decides on the flush.
 */
#include "engine/net/file_writer.hpp"

#include <span>
#include <utility>
#include <vector>

#include "engine/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine::net {

util::Status file_writer(media::NewFile file, std::uint64_t offset, std::uint64_t size,
                         runtime::Receiver<crypto::OpenedBody> chunks,
                         runtime::Sender<util::ByteBuffer> spent) {
  std::vector<crypto::OpenedBody> gathered;
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t gathered_bytes = 0;
  const auto write_out = [&]() -> util::Status {
    pieces.clear();
    for (const auto& chunk : gathered) pieces.push_back(chunk.plaintext());
    VM_TRY_STATUS(file.write_pieces_at(offset, pieces));
    // The disk takes each batch while the next ones arrive, instead of all of them in the final flush.
    file.start_writeback(offset, gathered_bytes);
    offset += gathered_bytes;
    for (auto& chunk : gathered) spent.send(std::move(chunk.body));
    gathered.clear();
    gathered_bytes = 0;
    return {};
  };
  while (auto chunk = chunks.blocking_recv()) {
    const std::size_t size = chunk->plaintext().size();
    // Writing out first keeps a batch within the limit unless one chunk alone exceeds it: with
    // 700,000 bytes gathered and 400,000 coming, the 700,000 go out and the 400,000 start the next
    // batch.
    if (gathered_bytes + size > writer_buffer_size) VM_TRY_STATUS(write_out());
    gathered.push_back(std::move(*chunk));
    gathered_bytes += size;
    if (gathered_bytes >= writer_buffer_size) VM_TRY_STATUS(write_out());
  }
  VM_TRY_STATUS(write_out());
  VM_LOG_DEBUG(steps_log_target, "file bytes in");
  if (offset == size) VM_TRY_STATUS(file.flush());
  return file.close();
}

}  // namespace velmoranth_core::engine::net
