#pragma once

// The receiving side's disk work: the chunks of a transfer written to its partial file, off the
// asynchronous threads.

#include <cstdint>

#include "crypto/sealed_frame.hpp"
#include "media/new_file.hpp"
#include "runtime/channel.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine::net {

// Bytes gathered before one write to the disk.
inline constexpr std::size_t writer_buffer_size = 1'048'576;

// Writes the plaintext of every chunk from `chunks`, in order, to `file` from `offset` on, until the queue
// ends; then closes the file. Chunks are gathered up to writer_buffer_size bytes and written together, each
// from where it was opened, and their bodies go back through `spent` once written, for the connection to
// read the next chunks into: the memory of a transfer circulates instead of being made and freed per chunk
// on two threads. A file that the queue left whole, `size` bytes long, is flushed to the disk before it
// closes, since its rename to the final name comes next; one left short is not worth the wait. A failure (a
// failed flush included) ends the writer with the I/O error and drops the queue, so the reception sees it
// at its next hand-over or when the writer ends. Blocks: run it on the blocking pool.
util::Status file_writer(media::NewFile file, std::uint64_t offset, std::uint64_t size,
                         runtime::Receiver<crypto::OpenedBody> chunks,
                         runtime::Sender<util::ByteBuffer> spent);

}  // namespace velmoranth_core::engine::net
