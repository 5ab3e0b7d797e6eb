/*
 * Reads a file range chunk by chunk, seals each chunk under its index and passes it to a bounded
 * queue, whose fullness paces the disk reads. Frames that come back through spent are sealed into
 * again. The loop ends at size, at a closed queue or at the first short read.
 */
#include "engine/net/file_chunk_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "engine/net_timings.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_core::engine::net {

namespace {

util::Error read_failure(const char* what, const std::filesystem::path& path) {
  const std::string context = std::string(what) + " " + platform::path_text(path);
  // The streams leave errno as the failing call set it; a stream that failed without one still reports.
  if (errno != 0) return util::Error::from_errno(errno).context(context);
  return util::Error::io(util::ErrorKind::Other, context);
}

}  // namespace

util::Status file_chunk_reader(const std::filesystem::path& path, const ChunkSealing& sealing,
                               std::uint64_t start, std::uint64_t size,
                               runtime::BoundedSender<crypto::SealedFrame> out,
                               runtime::Receiver<crypto::SealedFrame> spent) {
  // A successful call may leave an old errno in place, so it is cleared before each stream step;
  // read_failure would otherwise report an unrelated error.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return read_failure("open", path);
  if (start > 0) {
    errno = 0;
    file.seekg(static_cast<std::streamoff>(start));
    if (!file) return read_failure("seek", path);
  }
  std::vector<std::uint8_t> buffer(chunk_size);
  crypto::FrameContext sealer(*sealing.cipher);
  std::string aad;
  // Counted from the file's beginning, not from this attempt: resuming at 524,288 gives index 2,
  // matching the receiver's count.
  std::uint64_t index = start / chunk_size;
  for (std::uint64_t offset = start; offset < size; ++index) {
    // The last chunk may be shorter: at offset 524,288 of 600,000 bytes, 75,712 are wanted.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size - offset));
    errno = 0;
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(wanted));
    if (static_cast<std::size_t>(file.gcount()) != wanted) {
      if (file.eof())
        return util::Error::io(util::ErrorKind::UnexpectedEof,
                               "file ended before its size: " + platform::path_text(path));
      return read_failure("read", path);
    }
    crypto::SealedFrame frame = spent.try_recv().value_or(crypto::SealedFrame());
    crypto::write_chunk_aad(aad, sealing.ownId, sealing.clipId, index);
    sealer.seal(aad, std::span<const std::uint8_t>(buffer.data(), wanted), frame);
    // The writing side closed the queue and reports its own outcome, so stopping here is no error.
    if (!out.blocking_send(std::move(frame))) return {};
    offset += wanted;
  }
  return {};
}

}  // namespace velmoranth_core::engine::net
