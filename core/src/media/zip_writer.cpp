#include "media/zip_writer.hpp"

#include <fmt/format.h>
#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "media/block_deflater.hpp"
#include "util/usable_cores.hpp"

namespace velmoranth_core::media {

namespace {

// Archives are written through a buffer of this size; memory does not grow with the files packed.
constexpr std::size_t write_buffer_size = 8192;
// More compressors than this gain little on a folder and each holds a quarter of a megabyte and its blocks.
constexpr std::size_t max_compressor_threads = 8;

// Unix in the high byte, so that extractors apply the modes of the external attributes; format version 2.0.
constexpr uLong version_made_by = (3 << 8) | 20;
constexpr uLong utf8_names_flag = 1 << 11;
// 1980-01-01 00:00:00 in MS-DOS form: date (years since 1980, month, day) in the high half, time 0.
constexpr uLong fixed_dos_date = ((0u << 9) | (1u << 5) | 1u) << 16;
constexpr uLong unix_folder_mode = 0040755;
constexpr uLong unix_file_mode = 0100644;
constexpr uLong dos_folder_attribute = 0x10;
constexpr int deflate_level = 6;
constexpr int deflate_memory_level = 8;
constexpr std::size_t max_name_bytes = 0xFFFF;

util::Error too_large(std::string cause) {
  return util::Error(util::ErrorKind::InvalidInput, std::move(cause))
      .context(std::string(folder_too_large_message));
}

}  // namespace

// An entry added but not written yet: its header follows the blocks of the files before it.
struct WaitingEntry {
  std::string name;
  bool folder = false;
};

struct ZipWriterState {
  ZipWriterState(NewFile archive, const ArchiveLimits& bounds, std::size_t threads)
      : file(std::move(archive)),
        limits(bounds),
        deflater(deflate_level, threads, [this](const DeflatedBlock& block) { return write_block(block); }) {}

  NewFile file;
  ArchiveLimits limits;
  std::array<std::uint8_t, write_buffer_size> buffer{};
  std::size_t buffered = 0;
  std::uint64_t bufferStart = 0;  // file offset of buffer[0]
  std::uint64_t position = 0;     // where the next write lands
  std::uint64_t end = 0;          // bytes in the file so far, buffered ones included
  // Why a write was refused: the file's error, a limit or minizip's. Every later step is refused too.
  std::optional<util::Error> failure;
  zipFile zip = nullptr;
  std::size_t entries = 0;
  std::uint64_t entryBytes = 0;  // of the file being added, counted as its bytes come
  std::string entryName;
  std::deque<WaitingEntry> waiting;
  std::uint64_t writtenBytes = 0;  // of the file entry being written, and its CRC so far
  std::uint32_t writtenCrc = 0;
  // The files' bytes are compressed on several threads and reach minizip as each entry's raw bytes, in
  // order, from the thread that adds the entries. Last, so that its threads stop before the rest goes.
  BlockDeflater deflater;

  ZipWriterState(const ZipWriterState&) = delete;
  ZipWriterState& operator=(const ZipWriterState&) = delete;

  bool flush() {
    if (buffered == 0) return true;
    util::Status written = file.write_at(bufferStart, std::span(buffer.data(), buffered));
    buffered = 0;
    if (!written) failure = std::move(written).error();
    return !failure;
  }

  bool put(const std::uint8_t* data, std::size_t size) {
    if (buffered > 0 && bufferStart + buffered != position && !flush()) return false;
    std::uint64_t at = position;
    while (size > 0) {
      if (buffered == 0) bufferStart = at;
      const std::size_t taken = std::min(size, buffer.size() - buffered);
      std::memcpy(buffer.data() + buffered, data, taken);
      buffered += taken;
      data += taken;
      size -= taken;
      at += taken;
      if (buffered == buffer.size() && !flush()) return false;
    }
    return true;
  }

  // Records the error of a minizip call that returned `code` unless an earlier one is known; false.
  bool fail(int code, const char* what) {
    if (!failure) failure = error_of(code, what);
    return false;
  }

  // Writes the header of a waiting entry and, for a folder, closes it.
  bool write_header(const WaitingEntry& entry) {
    zip_fileinfo info{};
    info.dosDate = fixed_dos_date;
    info.external_fa = entry.folder ? (unix_folder_mode << 16) | dos_folder_attribute : unix_file_mode << 16;
    // A file's bytes come compressed already (raw), so minizip makes no compressor of its own.
    int code = zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       entry.folder ? 0 : Z_DEFLATED, entry.folder ? 0 : deflate_level,
                                       entry.folder ? 0 : 1, -MAX_WBITS, deflate_memory_level,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, version_made_by, utf8_names_flag, 0);
    if (code != ZIP_OK) return fail(code, "add entry");
    if (!entry.folder) return true;
    code = zipCloseFileInZip(zip);
    return code == ZIP_OK || fail(code, "close entry");
  }

  // The folders added since the last file whose blocks were written.
  bool write_waiting_folders() {
    while (!waiting.empty() && waiting.front().folder) {
      if (!write_header(waiting.front())) return false;
      waiting.pop_front();
    }
    return true;
  }

  bool write_block(const DeflatedBlock& block) {
    if (failure) return false;
    if (block.startsStream) {
      if (!write_waiting_folders() || !write_header(waiting.front())) return false;
      waiting.pop_front();
      writtenBytes = 0;
      writtenCrc = 0;
    }
    int code =
        zipWriteInFileInZip(zip, block.compressed.data(), static_cast<unsigned>(block.compressed.size()));
    if (code != ZIP_OK) return fail(code, "write entry");
    writtenCrc =
        static_cast<std::uint32_t>(crc32_combine(writtenCrc, block.crc, static_cast<z_off_t>(block.size)));
    writtenBytes += block.size;
    if (!block.endsStream) return true;
    code = zipCloseFileInZipRaw64(zip, writtenBytes, writtenCrc);
    if (code != ZIP_OK) return fail(code, "close entry");
    return write_waiting_folders();
  }

  // The failure that stopped the compressors, or theirs.
  util::Status refused() const { return error_of(ZIP_INTERNALERROR, "compress"); }

  // The error of a minizip call that returned `code`.
  util::Error error_of(int code, const char* what) const {
    if (failure) return *failure;
    return util::Error(util::ErrorKind::Other, fmt::format("archive writer: {} failed ({})", what, code));
  }
};

namespace {

ZipWriterState& state_of(voidpf opaque) { return *static_cast<ZipWriterState*>(opaque); }

// The archive is the file the writer was handed, whatever name minizip passes.
voidpf open_stream(voidpf opaque, const void*, int) { return opaque; }

uLong read_stream(voidpf, voidpf, void*, uLong) { return 0; }

uLong write_stream(voidpf opaque, voidpf, const void* data, uLong size) {
  ZipWriterState& state = state_of(opaque);
  if (state.failure) return 0;
  const std::uint64_t end = std::max(state.end, state.position + size);
  if (end >= state.limits.archiveBytes) {
    state.failure = too_large(fmt::format("archive reaches {} bytes", state.limits.archiveBytes));
    return 0;
  }
  if (!state.put(static_cast<const std::uint8_t*>(data), size)) return 0;
  state.position += size;
  state.end = end;
  return size;
}

ZPOS64_T tell_stream(voidpf opaque, voidpf) { return state_of(opaque).position; }

long seek_stream(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
  ZipWriterState& state = state_of(opaque);
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = state.position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = state.end;
  if (!state.flush()) return -1;
  state.position = base + offset;
  return 0;
}

int close_stream(voidpf opaque, voidpf) { return state_of(opaque).flush() ? 0 : -1; }

int error_stream(voidpf opaque, voidpf) { return state_of(opaque).failure ? 1 : 0; }

}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<ZipWriterState> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
  if (state_ == nullptr || state_->zip == nullptr) return;
  // zipClose is minizip's only way to free a writer; nothing more reaches the file.
  if (!state_->failure) state_->failure = util::Error(util::ErrorKind::Other, "archive abandoned");
  zipClose(std::exchange(state_->zip, nullptr), nullptr);
}

util::Result<ZipWriter> ZipWriter::start(NewFile file, const ArchiveLimits& limits,
                                         std::size_t compressor_threads) {
  if (compressor_threads == 0)
    compressor_threads = std::min(util::usable_core_count(), max_compressor_threads);
  auto state = std::make_unique<ZipWriterState>(std::move(file), limits, compressor_threads);
  zlib_filefunc64_def functions{};
  functions.zopen64_file = open_stream;
  functions.zread_file = read_stream;
  functions.zwrite_file = write_stream;
  functions.ztell64_file = tell_stream;
  functions.zseek64_file = seek_stream;
  functions.zclose_file = close_stream;
  functions.zerror_file = error_stream;
  functions.opaque = state.get();
  state->zip = zipOpen2_64(nullptr, APPEND_STATUS_CREATE, nullptr, &functions);
  if (state->zip == nullptr) return state->error_of(ZIP_INTERNALERROR, "open");
  return ZipWriter(std::move(state));
}

namespace {

// Checks a new entry against the limits and queues its header.
util::Status add_entry(ZipWriterState& state, std::string_view name, bool folder) {
  if (state.failure) return *state.failure;
  if (state.entries >= state.limits.entries) {
    return too_large(fmt::format("more than {} entries", state.limits.entries));
  }
  if (name.size() > max_name_bytes) {
    return too_large(fmt::format("entry name of {} bytes is longer than {}", name.size(), max_name_bytes));
  }
  if (name.find('\0') != std::string_view::npos) {
    return util::Error(util::ErrorKind::InvalidInput, "archive entry name holds a zero byte");
  }
  ++state.entries;
  state.waiting.push_back({std::string(name), folder});
  return {};
}

}  // namespace

util::Status ZipWriter::add_folder(std::string_view name) {
  ZipWriterState& state = *state_;
  VM_TRY_STATUS(add_entry(state, name, true));
  // Written at once unless files before it are still being compressed.
  if (state.deflater.idle() && !state.write_waiting_folders()) return *state.failure;
  return {};
}

util::Status ZipWriter::begin_file(std::string_view name) {
  ZipWriterState& state = *state_;
  VM_TRY_STATUS(add_entry(state, name, false));
  state.entryBytes = 0;
  state.entryName = name;
  return {};
}

util::Status ZipWriter::write(std::span<const std::uint8_t> bytes) {
  ZipWriterState& state = *state_;
  if (state.failure) return *state.failure;
  // Counted as the bytes come: a file may have grown since its size was read.
  if (bytes.size() >= state.limits.entryBytes - state.entryBytes) {
    return too_large(fmt::format("{} reaches {} bytes", state.entryName, state.limits.entryBytes));
  }
  state.entryBytes += bytes.size();
  if (!state.deflater.write(bytes)) return state.refused();
  return {};
}

util::Status ZipWriter::end_file() {
  ZipWriterState& state = *state_;
  if (state.failure) return *state.failure;
  if (!state.deflater.end_stream()) return state.refused();
  return {};
}

util::Status ZipWriter::drain() {
  ZipWriterState& state = *state_;
  if (!state.deflater.hand_on_all() || !state.write_waiting_folders()) return state.refused();
  return {};
}

util::Result<FileStamp> ZipWriter::finish() {
  ZipWriterState& state = *state_;
  VM_TRY_STATUS(drain());
  const int code = zipClose(std::exchange(state.zip, nullptr), nullptr);
  if (code != ZIP_OK) return state.error_of(code, "finish");
  VM_TRY(const FileStamp stamp, state.file.stamp());
  VM_TRY_STATUS(state.file.close());
  return stamp;
}

}  // namespace velmoranth_core::media
