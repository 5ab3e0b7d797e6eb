#include "media/block_deflater.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmoranth_core::media {

namespace {

// What DEFLATE can reach back to: the dictionary each block starts with.
constexpr std::size_t window_size = 32 * 1024;
constexpr int memory_level = 8;
// Each compressor has one block in hand and one waiting, so that none idles while the oldest block is handed
// on; the spare ones are the block being filled and the one being handed on, and a little slack for a thread
// the system leaves waiting for a core.
constexpr std::size_t slots_per_thread = 2;
constexpr std::size_t spare_slots = 4;

// Room for a block's compressed form: stored blocks at worst, their headers and the sync flush's marker.
std::size_t output_room() { return compressBound(deflate_block_size) + 64; }

// Compresses the slot's bytes after its dictionary into its output; false when zlib refused.
bool deflate_slot(z_stream& stream, std::vector<std::uint8_t>& output, std::size_t& produced,
                  const std::uint8_t* input, std::size_t dictionary, std::size_t size, bool ends_stream) {
  if (deflateReset(&stream) != Z_OK) return false;
  if (dictionary > 0 && deflateSetDictionary(&stream, input, static_cast<uInt>(dictionary)) != Z_OK) {
    return false;
  }
  stream.next_in = const_cast<Bytef*>(input + dictionary);
  stream.avail_in = static_cast<uInt>(size);
  produced = 0;
  const int flush = ends_stream ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(output.size() - produced);
    const int result = deflate(&stream, flush);
    produced = output.size() - stream.avail_out;
    if (result == Z_STREAM_ERROR) return false;
    // A sync flush is complete once it leaves room over; the end once zlib says so.
    if (ends_stream ? result == Z_STREAM_END : stream.avail_out != 0) return true;
    output.resize(output.size() + output.size() / 2);
  }
}

}  // namespace

struct BlockDeflater::Compressor {
  explicit Compressor(int level)
      : ready(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, memory_level, Z_DEFAULT_STRATEGY) ==
              Z_OK) {}
  ~Compressor() {
    if (ready) deflateEnd(&stream);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  z_stream stream{};
  bool ready = false;
};

BlockDeflater::BlockDeflater(int level, std::size_t threads, Sink sink)
    : level_(level), threadCount_(std::max<std::size_t>(1, threads)), sink_(std::move(sink)) {
  slots_.resize(threadCount_ * slots_per_thread + spare_slots);
}

BlockDeflater::~BlockDeflater() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void BlockDeflater::prepare() {
  // All at once, so that an archive of folders alone holds none of it and a long one makes no more.
  for (Slot& unused : slots_) {
    unused.input.resize(window_size + deflate_block_size);
    unused.output.resize(output_room());
  }
  callerCompressor_ = std::make_unique<Compressor>(level_);
  threads_.reserve(threadCount_);
  for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { compress_blocks(); });
}

bool BlockDeflater::open_slot(bool starts_stream) {
  if (!callerCompressor_) prepare();
  while (given_ - handed_ == slots_.size()) {
    if (!hand_on(false)) return false;
    if (given_ - handed_ < slots_.size()) break;
    wait_for_oldest();
  }
  Slot& opened = slot(given_);
  opened.dictionary = 0;
  opened.size = 0;
  opened.startsStream = starts_stream;
  opened.endsStream = false;
  {
    const std::scoped_lock lock(mutex_);
    opened.state = SlotState::Filling;
  }
  ++given_;
  filling_ = true;
  return true;
}

bool BlockDeflater::continue_stream() {
  const std::uint64_t full = given_ - 1;
  if (!open_slot(false)) return false;
  const Slot& previous = slot(full);
  Slot& next = slot(given_ - 1);
  std::memcpy(next.input.data(), previous.input.data() + previous.dictionary + previous.size - window_size,
              window_size);
  next.dictionary = window_size;
  queue(full);
  return true;
}

void BlockDeflater::queue(std::uint64_t index) {
  {
    const std::scoped_lock lock(mutex_);
    slot(index).state = SlotState::Queued;
  }
  queued_.notify_one();
}

bool BlockDeflater::write(std::span<const std::uint8_t> bytes) {
  if (broken_) return false;
  while (!bytes.empty()) {
    if (!filling_ && !open_slot(true)) return false;
    if (slot(given_ - 1).size == deflate_block_size && !continue_stream()) return false;
    Slot& current = slot(given_ - 1);
    const std::size_t taken = std::min(bytes.size(), deflate_block_size - current.size);
    std::memcpy(current.input.data() + current.dictionary + current.size, bytes.data(), taken);
    current.size += taken;
    bytes = bytes.subspan(taken);
  }
  return true;
}

bool BlockDeflater::end_stream() {
  if (broken_) return false;
  if (!filling_ && !open_slot(true)) return false;
  slot(given_ - 1).endsStream = true;
  filling_ = false;
  queue(given_ - 1);
  return hand_on(false);
}

bool BlockDeflater::hand_on_all() { return hand_on(true); }

bool BlockDeflater::hand_on(bool wait_for_all) {
  while (!broken_ && handed_ < given_ - (filling_ ? 1 : 0)) {
    if (wait_for_all) wait_for_oldest();
    Slot& oldest = slot(handed_);
    SlotState state = SlotState::Free;
    {
      const std::scoped_lock lock(mutex_);
      state = oldest.state;
    }
    if (state < SlotState::Done) break;
    broken_ = state == SlotState::Failed ||
              !sink_({.compressed = std::span(oldest.output.data(), oldest.compressed),
                      .crc = oldest.crc,
                      .size = oldest.size,
                      .startsStream = oldest.startsStream,
                      .endsStream = oldest.endsStream});
    {
      const std::scoped_lock lock(mutex_);
      oldest.state = SlotState::Free;
    }
    ++handed_;
  }
  return !broken_;
}

void BlockDeflater::wait_for_oldest() {
  std::unique_lock lock(mutex_);
  const Slot& oldest = slot(handed_);
  while (oldest.state < SlotState::Done && slot(compressing_).state == SlotState::Queued) {
    compress_taken(slot(compressing_), *callerCompressor_, lock);
  }
  // Only this thread queues blocks, so none comes while it waits.
  finished_.wait(lock, [&] { return oldest.state >= SlotState::Done; });
}

void BlockDeflater::compress_taken(Slot& block, Compressor& compressor, std::unique_lock<std::mutex>& lock) {
  ++compressing_;
  block.state = SlotState::Compressing;
  lock.unlock();
  const std::uint8_t* own = block.input.data() + block.dictionary;
  const bool compressed =
      compressor.ready && deflate_slot(compressor.stream, block.output, block.compressed, block.input.data(),
                                       block.dictionary, block.size, block.endsStream);
  if (compressed) block.crc = static_cast<std::uint32_t>(crc32(0, own, static_cast<uInt>(block.size)));
  lock.lock();
  block.state = compressed ? SlotState::Done : SlotState::Failed;
  finished_.notify_all();
}

void BlockDeflater::compress_blocks() {
  Compressor compressor(level_);
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || slot(compressing_).state == SlotState::Queued; });
    if (stopping_) return;
    compress_taken(slot(compressing_), compressor, lock);
  }
}

}  // namespace velmoranth_core::media
