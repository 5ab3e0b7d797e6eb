#pragma once

// The receiving side's disk work: the chunks of a transfer written to its partial file, off the
// asynchronous threads.

#include <cstdint>
#include <vector>

#include "media/new_file.hpp"
#include "runtime/channel.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine::net {

// Bytes gathered before one write to the disk.
inline constexpr std::size_t writer_buffer_size = 1'048'576;

// Writes every chunk from `chunks`, in order, to `file` from `offset` on, until the queue ends; then closes
// the file. A failure ends the writer with the I/O error and drops the queue, so the reception sees it at
// its next hand-over. Blocks: run it on the blocking pool.
util::Status file_writer(media::NewFile file, std::uint64_t offset,
                         runtime::Receiver<std::vector<std::uint8_t>> chunks);

}  // namespace velmoranth_core::engine::net
