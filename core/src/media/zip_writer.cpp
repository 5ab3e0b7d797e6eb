#include "media/zip_writer.hpp"

#include <fmt/format.h>
#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace velmoranth_core::media {

namespace {

// Archives are written through a buffer of this size; memory does not grow with the files packed.
constexpr std::size_t write_buffer_size = 8192;
// What the compressor hands on at a time.
constexpr std::size_t deflate_output_size = 65'536;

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

struct ZipWriterState {
  ZipWriterState(NewFile archive, const ArchiveLimits& bounds) : file(std::move(archive)), limits(bounds) {}

  NewFile file;
  ArchiveLimits limits;
  std::array<std::uint8_t, write_buffer_size> buffer{};
  std::size_t buffered = 0;
  std::uint64_t bufferStart = 0;  // file offset of buffer[0]
  std::uint64_t position = 0;     // where the next write lands
  std::uint64_t end = 0;          // bytes in the file so far, buffered ones included
  // Why a write was refused: the file's error or a limit. Every later write is refused too.
  std::optional<util::Error> failure;
  zipFile zip = nullptr;
  std::size_t entries = 0;
  std::uint64_t entryBytes = 0;
  std::uint32_t entryCrc = 0;
  std::string entryName;
  // One compressor for every file of the archive, reset between them: making and freeing its quarter of a
  // megabyte per file cost more than compressing a small file. minizip is handed what it produces as the
  // entry's raw bytes.
  z_stream deflater{};
  bool deflaterReady = false;
  std::array<std::uint8_t, deflate_output_size> compressed{};

  ~ZipWriterState() {
    if (deflaterReady) deflateEnd(&deflater);
  }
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

  // Starts the compressor on a new entry; made on the first one.
  bool start_deflating() {
    if (deflaterReady) return deflateReset(&deflater) == Z_OK;
    deflaterReady = deflateInit2(&deflater, deflate_level, Z_DEFLATED, -MAX_WBITS, deflate_memory_level,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
    return deflaterReady;
  }

  // Compresses `size` bytes (none with Z_FINISH) and hands what comes out to the entry; the error code of
  // the first call that failed, else ZIP_OK.
  int deflate_into_entry(const std::uint8_t* data, std::size_t size, int flush) {
    deflater.next_in = const_cast<Bytef*>(data);
    deflater.avail_in = static_cast<uInt>(size);
    for (;;) {
      deflater.next_out = compressed.data();
      deflater.avail_out = static_cast<uInt>(compressed.size());
      const int result = deflate(&deflater, flush);
      if (result == Z_STREAM_ERROR) return ZIP_INTERNALERROR;
      const auto produced = static_cast<unsigned>(compressed.size() - deflater.avail_out);
      if (produced > 0) {
        const int code = zipWriteInFileInZip(zip, compressed.data(), produced);
        if (code != ZIP_OK) return code;
      }
      if (flush == Z_FINISH ? result == Z_STREAM_END : deflater.avail_out != 0) return ZIP_OK;
    }
  }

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

util::Result<ZipWriter> ZipWriter::start(NewFile file, const ArchiveLimits& limits) {
  auto state = std::make_unique<ZipWriterState>(std::move(file), limits);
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

util::Status open_entry(ZipWriterState& state, std::string_view name, bool folder) {
  if (state.entries >= state.limits.entries) {
    return too_large(fmt::format("more than {} entries", state.limits.entries));
  }
  if (name.size() > max_name_bytes) {
    return too_large(fmt::format("entry name of {} bytes is longer than {}", name.size(), max_name_bytes));
  }
  if (name.find('\0') != std::string_view::npos) {
    return util::Error(util::ErrorKind::InvalidInput, "archive entry name holds a zero byte");
  }
  zip_fileinfo info{};
  info.dosDate = fixed_dos_date;
  info.external_fa = folder ? (unix_folder_mode << 16) | dos_folder_attribute : unix_file_mode << 16;
  const std::string name_text(name);
  // A file's bytes come compressed already (raw), so minizip makes no compressor of its own.
  const int code = zipOpenNewFileInZip4_64(
      state.zip, name_text.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, folder ? 0 : Z_DEFLATED,
      folder ? 0 : deflate_level, folder ? 0 : 1, -MAX_WBITS, deflate_memory_level, Z_DEFAULT_STRATEGY,
      nullptr, 0, version_made_by, utf8_names_flag, 0);
  if (code != ZIP_OK) return state.error_of(code, "add entry");
  if (!folder && !state.start_deflating()) return state.error_of(ZIP_INTERNALERROR, "start compressor");
  ++state.entries;
  state.entryBytes = 0;
  state.entryCrc = 0;
  state.entryName = name_text;
  return {};
}

}  // namespace

util::Status ZipWriter::add_folder(std::string_view name) {
  VM_TRY_STATUS(open_entry(*state_, name, true));
  const int code = zipCloseFileInZip(state_->zip);
  if (code != ZIP_OK) return state_->error_of(code, "close entry");
  return {};
}

util::Status ZipWriter::begin_file(std::string_view name) { return open_entry(*state_, name, false); }

util::Status ZipWriter::write(std::span<const std::uint8_t> bytes) {
  ZipWriterState& state = *state_;
  // Counted as the bytes come: a file may have grown since its size was read.
  if (bytes.size() >= state.limits.entryBytes - state.entryBytes) {
    return too_large(fmt::format("{} reaches {} bytes", state.entryName, state.limits.entryBytes));
  }
  state.entryBytes += bytes.size();
  while (!bytes.empty()) {
    const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT_MAX));
    state.entryCrc = static_cast<std::uint32_t>(crc32(state.entryCrc, bytes.data(), piece));
    const int code = state.deflate_into_entry(bytes.data(), piece, Z_NO_FLUSH);
    if (code != ZIP_OK) return state.error_of(code, "write entry");
    bytes = bytes.subspan(piece);
  }
  return {};
}

util::Status ZipWriter::end_file() {
  ZipWriterState& state = *state_;
  int code = state.deflate_into_entry(nullptr, 0, Z_FINISH);
  if (code == ZIP_OK) code = zipCloseFileInZipRaw64(state.zip, state.entryBytes, state.entryCrc);
  if (code != ZIP_OK) return state.error_of(code, "close entry");
  return {};
}

util::Result<FileStamp> ZipWriter::finish() {
  ZipWriterState& state = *state_;
  const int code = zipClose(std::exchange(state.zip, nullptr), nullptr);
  if (code != ZIP_OK) return state.error_of(code, "finish");
  VM_TRY(const FileStamp stamp, state.file.stamp());
  VM_TRY_STATUS(state.file.close());
  return stamp;
}

}  // namespace velmoranth_core::media
