#include "engine/net/file_chunk_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "engine/net/net_timings.hpp"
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
                               runtime::BoundedSender<crypto::SealedFrame> out) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return read_failure("open", path);
  if (start > 0) {
    errno = 0;
    file.seekg(static_cast<std::streamoff>(start));
    if (!file) return read_failure("seek", path);
  }
  std::vector<std::uint8_t> buffer(chunk_size);
  std::uint64_t index = start / chunk_size;
  for (std::uint64_t offset = start; offset < size; ++index) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size - offset));
    errno = 0;
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(wanted));
    if (static_cast<std::size_t>(file.gcount()) != wanted) {
      if (file.eof())
        return util::Error::io(util::ErrorKind::UnexpectedEof,
                               "file ended before its size: " + platform::path_text(path));
      return read_failure("read", path);
    }
    auto sealed = crypto::seal_frame(*sealing.cipher, crypto::chunk_aad(sealing.ownId, sealing.clipId, index),
                                     std::span<const std::uint8_t>(buffer.data(), wanted));
    if (!out.blocking_send(std::move(sealed))) return {};
    offset += wanted;
  }
  return {};
}

}  // namespace velmoranth_core::engine::net
