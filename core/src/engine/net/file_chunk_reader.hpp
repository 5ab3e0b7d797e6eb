#pragma once

// The sending side's disk work: a file read in chunks and sealed, off the asynchronous threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "crypto/sealed_frame.hpp"
#include "runtime/channel.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine::net {

// How a sender's chunks are sealed: under the pair's cipher, with "{own id}:{clip id}:{index}" as
// associated data.
struct ChunkSealing {
  std::shared_ptr<const crypto::SessionCipher> cipher;
  std::string ownId;
  std::string clipId;
};

// Reads the bytes [start, size) of the file in chunks of 262,144 (start is a multiple of it), seals each
// and hands it to `out`, blocking while the queue is full. Each chunk is sealed into a frame that came back
// through `spent` once written, when one did, so that a transfer's frames circulate instead of being made
// per chunk on this thread and freed on the connection's. A closed queue ends the reading without error;
// bytes past `size` are never read. Errors (open, position, read, a file that ends before `size`) carry the
// input/output mark only. Blocks: run it on the blocking pool.
util::Status file_chunk_reader(const std::filesystem::path& path, const ChunkSealing& sealing,
                               std::uint64_t start, std::uint64_t size,
                               runtime::BoundedSender<crypto::SealedFrame> out,
                               runtime::Receiver<crypto::SealedFrame> spent);

}  // namespace velmoranth_core::engine::net
