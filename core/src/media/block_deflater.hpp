#pragma once

// DEFLATE on several threads for the archive writer. Each stream (the content of one file) is cut into blocks
// of a fixed size; a block is compressed on its own with the 32 KiB before it as its dictionary and ends in a
// sync flush, the last one in the stream's end, so the blocks laid one after the other form one stream that
// any inflater reads. Blocks of several streams are in flight at once and come back in the order they were
// given. The cut depends only on the bytes, so the output is the same whatever the number of threads, and a
// stream shorter than a block is exactly what one compressor makes of it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velmoranth_core::media {

inline constexpr std::size_t deflate_block_size = 128 * 1024;

struct DeflatedBlock {
  std::span<const std::uint8_t> compressed;
  std::uint32_t crc = 0;  // CRC-32 of the block's own bytes
  std::size_t size = 0;   // the block's bytes before compression
  bool startsStream = false;
  bool endsStream = false;
};

class BlockDeflater {
 public:
  // Receives every block in order, on the thread that calls the deflater; false stops the deflater.
  using Sink = std::function<bool(const DeflatedBlock&)>;

  // `threads` compressors at `level`, started with the first block; the calling thread compresses too while
  // it would otherwise wait, so a loaded machine that keeps the threads from running slows it down no more
  // than one compressor would be. What is in flight is bounded by a few blocks per thread, whatever the
  // length of the streams.
  BlockDeflater(int level, std::size_t threads, Sink sink);
  // Blocks not handed on yet are dropped.
  ~BlockDeflater();
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Each call returns false once the sink has refused a block or a compressor failed; the rest is dropped.
  // More bytes of the open stream, which they start when none is open. Waits while every block is taken.
  bool write(std::span<const std::uint8_t> bytes);
  // Ends the open stream (with none open, gives an empty one) and hands on the blocks that are ready.
  bool end_stream();
  // Hands on everything given so far, waiting for it.
  bool hand_on_all();
  // Whether every block given so far has been handed on.
  bool idle() const { return handed_ == given_; }

 private:
  enum class SlotState { Free, Filling, Queued, Compressing, Done, Failed };

  struct Slot {
    std::vector<std::uint8_t> input;  // the dictionary, then the block's own bytes
    std::size_t dictionary = 0;
    std::size_t size = 0;
    bool startsStream = false;
    bool endsStream = false;
    std::vector<std::uint8_t> output;
    std::size_t compressed = 0;
    std::uint32_t crc = 0;
    SlotState state = SlotState::Free;
  };

  struct Compressor;

  Slot& slot(std::uint64_t index) { return slots_[index % slots_.size()]; }
  // Made with the first block: the slots, the caller's own compressor and the threads.
  void prepare();
  // Opens the next slot in order for filling, handing on what is done until it is free.
  bool open_slot(bool starts_stream);
  // The open block is full and more bytes follow: queues it, the next one starting with its last window.
  bool continue_stream();
  void queue(std::uint64_t index);
  bool hand_on(bool wait_for_all);
  // Until the oldest block is compressed, compresses on this thread those that no thread has taken yet.
  void wait_for_oldest();
  // Compresses the slot taken by `compressing_`, which `lock` holds on entry and again on return.
  void compress_taken(Slot& block, Compressor& compressor, std::unique_lock<std::mutex>& lock);
  void compress_blocks();

  int level_;
  std::size_t threadCount_;
  Sink sink_;
  std::vector<Slot> slots_;
  std::unique_ptr<Compressor> callerCompressor_;
  std::uint64_t given_ = 0;        // slots opened so far; with one being filled, that is the last
  std::uint64_t handed_ = 0;       // slots handed on so far
  std::uint64_t compressing_ = 0;  // the next slot a compressor takes
  bool filling_ = false;
  bool broken_ = false;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
};

}  // namespace velmoranth_core::media
