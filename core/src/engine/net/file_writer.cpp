#include "engine/net/file_writer.hpp"

#include <utility>

namespace velmoranth_core::engine::net {

util::Status file_writer(media::NewFile file, std::uint64_t offset,
                         runtime::Receiver<std::vector<std::uint8_t>> chunks) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(writer_buffer_size);
  const auto write_out = [&](std::span<const std::uint8_t> bytes) -> util::Status {
    VM_TRY_STATUS(file.write_at(offset, bytes));
    offset += bytes.size();
    return {};
  };
  while (auto chunk = chunks.blocking_recv()) {
    if (buffer.size() + chunk->size() > writer_buffer_size) {
      VM_TRY_STATUS(write_out(buffer));
      buffer.clear();
    }
    if (chunk->size() >= writer_buffer_size) {
      VM_TRY_STATUS(write_out(*chunk));
    } else {
      buffer.insert(buffer.end(), chunk->begin(), chunk->end());
    }
  }
  VM_TRY_STATUS(write_out(buffer));
  return file.close();
}

}  // namespace velmoranth_core::engine::net
