#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/net_timings.hpp"
#include "engine/sending/outbox_queue.hpp"
#include "engine/receiving/partial_file.hpp"
#include "engine/receiving/transfers.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "support/child_process.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"
#include "support/small_disk.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using namespace velmoranth_test;
using namespace std::chrono_literals;

constexpr const char* kFileClipId = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr const char* kOtherClipId = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6e";
constexpr std::uint64_t kSize = 3 * chunk_bytes;
const std::string kKey = "entry-786432-1700000000000";
constexpr const char* kTooLarge = "파일을 쓰지 못했습니다 (File too large)";

class FileReceptionTest : public ReceiverTest {
 protected:
  fs::path keyed_partial(std::uint64_t size = kSize) {
    return vm::engine::partial_file_path(engine(), sender_id, kKey, size, false);
  }
  bool has_row() {
    return engine().with_state([](const vm::engine::EngineState& state) { return !state.transfers.empty(); });
  }
  std::size_t history_size() {
    return engine().with_state([](const vm::engine::EngineState& state) { return state.history.size(); });
  }
};

// The process's file size limit, lowered for a while: a write past it fails with EFBIG (the signal that would
// end the process is ignored meanwhile), as a disk that fills up fails a write part-way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit lowered{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  void (*previous_handler_)(int);
  rlimit saved_{};
};

enum class PeerAct {
  SendAll,
  CancelHere,
  CutAfterFirst,
  WrongIndex,
  PastSize,
  PartialGoneBeforeRename,
  DiskFills
};

struct MatrixCase {
  const char* what;
  bool keyed;
  PeerAct act;
  std::optional<std::string> reply;  // the last reply; nothing when the receiver closed without one
  bool partial_kept;
  bool file_stored;
};

TEST_F(FileReceptionTest, EachOutcomeKeepsOrDeletesThePartialFileAndAnswersAsItShould) {
  const std::string content = pattern_bytes(kSize);
  const MatrixCase cases[] = {
      {"success", false, PeerAct::SendAll, ack_reply, false, true},
      {"success, key", true, PeerAct::SendAll, ack_reply, false, true},
      {"cancelled", false, PeerAct::CancelHere, error_reply("cancelled", "전송을 취소했습니다"), false, false},
      {"cancelled, key", true, PeerAct::CancelHere, error_reply("cancelled", "전송을 취소했습니다"), false, false},
      {"connection cut", false, PeerAct::CutAfterFirst, std::nullopt, false, false},
      {"connection cut, key", true, PeerAct::CutAfterFirst, std::nullopt, true, false},
      {"chunk of another index", false, PeerAct::WrongIndex, error_reply("internal", "decrypt failed"), false, false},
      {"chunk of another index, key", true, PeerAct::WrongIndex, error_reply("internal", "decrypt failed"), true,
       false},
      {"past the size", false, PeerAct::PastSize, error_reply("internal", "size mismatch"), false, false},
      {"past the size, key", true, PeerAct::PastSize, error_reply("internal", "size mismatch"), true, false},
      {"partial gone before the rename", false, PeerAct::PartialGoneBeforeRename, std::nullopt, false, false},
      {"partial gone before the rename, key", true, PeerAct::PartialGoneBeforeRename, std::nullopt, false, false},
      // The writer gathers the whole file and fails at its last write, after two chunks' worth reached the
      // disk: all chunks were handed over, so the reply is the writer's error, by its cause alone.
      {"disk fills", false, PeerAct::DiskFills, error_reply("internal", kTooLarge), false, false},
      {"disk fills, key", true, PeerAct::DiskFills, error_reply("internal", kTooLarge), true, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case its own clip id and name; a key case its own key, so no case sees another's cancellation.
    const std::string clip_id = std::string(kFileClipId).substr(0, 34) + std::to_string(10 + round);
    const std::string name = "case" + std::to_string(round++) + ".bin";
    const std::string key = kKey + "-" + name;
    auto clip = file_clip(clip_id, name, kSize, c.keyed ? std::optional(key) : std::nullopt);
    const fs::path partial = c.keyed ? vm::engine::partial_file_path(engine(), sender_id, key, kSize, false)
                                     : downloads() / (name + ".vmpart");
    auto client = open_clip(clip);
    if (c.keyed) {
      ASSERT_EQ(client.read_frame(), offset_reply(0));
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(partial) && has_row(); }));
    switch (c.act) {
      case PeerAct::SendAll: client.send(chunk_frames(clip_id, content)); break;
      case PeerAct::CancelHere:
        vm::engine::cancel_transfer(engine(), clip_id);
        client.send(chunk_frames(clip_id, content));
        break;
      case PeerAct::CutAfterFirst:
        client.send(chunk_frame(clip_id, 0, content.substr(0, chunk_bytes)));
        client.close();
        break;
      case PeerAct::WrongIndex:
        client.send(chunk_frame(clip_id, 0, content.substr(0, chunk_bytes)) +
                    chunk_frame(clip_id, 5, content.substr(chunk_bytes, chunk_bytes)));
        break;
      case PeerAct::PastSize:
        client.send(chunk_frames(clip_id, content.substr(0, 2 * chunk_bytes)) +
                    chunk_frame(clip_id, 2, content.substr(0, chunk_bytes + 1)));
        break;
      case PeerAct::PartialGoneBeforeRename:
        // The writer goes on into the file it holds open; the name is gone when the rename comes.
        fs::remove(partial);
        client.send(chunk_frames(clip_id, content));
        break;
      case PeerAct::DiskFills: {
        const FileSizeLimit full(2 * chunk_bytes);
        client.send(chunk_frames(clip_id, content));
        EXPECT_EQ(last_reply(client), c.reply);
        break;
      }
    }
    if (c.act == PeerAct::CutAfterFirst) {
      EXPECT_TRUE(eventually([&] { return !has_row(); }));
      EXPECT_TRUE(served.harness.runtime.settle());
    } else if (c.act != PeerAct::DiskFills) {
      EXPECT_EQ(last_reply(client), c.reply);
    }
    EXPECT_EQ(fs::exists(partial), c.partial_kept);
    if (c.act == PeerAct::DiskFills && c.partial_kept) {
      // What reached the disk stays for the next attempt to resume from.
      EXPECT_EQ(fs::file_size(partial), 2 * chunk_bytes);
    }
    EXPECT_EQ(fs::exists(downloads() / name), c.file_stored);
    if (c.file_stored) {
      EXPECT_EQ(read_file_bytes(downloads() / name), content);
    }
    EXPECT_FALSE(has_row());
  }
  // Only the two receptions that stored a file made entries.
  EXPECT_TRUE(eventually([&] { return history_size() == 2; }));
}

// Far more than the socket buffers of both ends hold: when the receiver stops, most of it is still unsent.
constexpr std::uint64_t kLargeSize = 64 * chunk_bytes;

TEST_F(FileReceptionTest, ACancelAmidTheChunksReachesTheSenderAsAnAnswerNotAsAReset) {
  const std::string content = pattern_bytes(kLargeSize);
  auto client = open_clip(file_clip(kFileClipId, "large.bin", kLargeSize));
  ASSERT_TRUE(client.send(chunk_frame(kFileClipId, 0, content.substr(0, chunk_bytes))));
  ASSERT_TRUE(eventually([&] { return has_row(); }));
  vm::engine::cancel_transfer(engine(), kFileClipId);

  // The sender goes on writing, as one does that has not seen the answer yet.
  std::atomic<bool> all_sent{false};
  std::thread sender([&] { all_sent = client.send(chunk_frames(kFileClipId, content, chunk_bytes)); });
  const auto answer = client.read_frame();
  sender.join();
  EXPECT_EQ(answer, error_reply("cancelled", "전송을 취소했습니다"));
  // Closing over unread chunks would have reset the connection: the writes would fail and the stream would
  // end in a reset.
  EXPECT_TRUE(all_sent);
  EXPECT_TRUE(client.ended_in_order());
  client.close();
  EXPECT_TRUE(served.harness.runtime.settle());
  EXPECT_FALSE(fs::exists(downloads() / "large.bin.vmpart"));
  EXPECT_FALSE(has_row());
}

TEST_F(FileReceptionTest, AfterARefusalTheReceiverReadsOnOnlySoLongAndSoMuch) {
  const auto drain = engine()->config.limits.net.answerDrain;
  for (const bool endless : {false, true}) {
    SCOPED_TRACE(endless ? "a sender that never stops" : "a sender that never closes");
    const std::string clip_id = std::string(kFileClipId).substr(0, 34) + (endless ? "31" : "30");
    auto client = open_clip(file_clip(clip_id, "large.bin", kLargeSize));
    ASSERT_TRUE(eventually([&] { return has_row(); }));
    vm::engine::cancel_transfer(engine(), clip_id);
    ASSERT_TRUE(client.send(chunk_frame(clip_id, 0, std::string(chunk_bytes, 'a'))));
    ASSERT_EQ(client.read_frame(), error_reply("cancelled", "전송을 취소했습니다"));
    ASSERT_TRUE(client.ended_in_order());

    const std::string block(1 << 20, 'b');
    std::uint64_t sent = 0;
    if (endless) {
      // Once the bound is dropped the receiver closes, and its reset ends the writes.
      while (sent < 4 * vm::engine::net::answer_drain_bytes && client.send(block)) sent += block.size();
      EXPECT_GE(sent, vm::engine::net::answer_drain_bytes);
      EXPECT_LT(sent, 2 * vm::engine::net::answer_drain_bytes);
      continue;
    }
    // Still read while the time lasts: more than the buffers hold goes through.
    ASSERT_TRUE(served.harness.clock.advance(drain - 1ns));
    for (int block_count = 0; block_count < 16; ++block_count) ASSERT_TRUE(client.send(block));
    ASSERT_TRUE(served.harness.clock.advance(1ns));
    EXPECT_TRUE(eventually([&] { return !client.send(block); }));
  }
}

TEST_F(FileReceptionTest, ResumeStartsAtTheLastWholeChunkTheReceiverHolds) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint64_t held;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"700,000 of 1,000,000", 1'000'000, 700'000, 524'288},
      {"a partial longer than the file", 1'000'000, 1'200'000, 786'432},
      {"a complete partial", 4 * chunk_bytes, 4 * chunk_bytes, 4 * chunk_bytes},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = pattern_bytes(c.size, 3);
    const std::string name = "resumed" + std::to_string(round) + ".bin";
    const std::string clip_id = std::string(kFileClipId).substr(0, 34) + std::to_string(20 + round++);
    const fs::path partial = keyed_partial(c.size);
    // What an earlier attempt left: the right bytes up to what it holds, then noise.
    write_file_bytes(partial, content.substr(0, std::min(c.held, c.size)) +
                                  std::string(c.held > c.size ? c.held - c.size : 0, 'x'));

    auto client = open_clip(file_clip(clip_id, name, c.size, kKey));
    ASSERT_EQ(client.read_frame(), offset_reply(c.offset));
    // The first chunk sent is number offset / 256 KiB: a chunk under any other number would not open.
    client.send(chunk_frames(clip_id, content, c.offset));
    EXPECT_EQ(last_reply(client), ack_reply);
    EXPECT_EQ(read_file_bytes(downloads() / name), content);
    EXPECT_FALSE(fs::exists(partial));
  }
}

TEST_F(FileReceptionTest, ACancelledKeyIsRefusedRightAfterItsNextClip) {
  const std::string content = pattern_bytes(kSize);
  auto first = open_clip(file_clip(kFileClipId, "movie.bin", kSize, kKey));
  ASSERT_EQ(first.read_frame(), offset_reply(0));
  ASSERT_TRUE(eventually([&] { return has_row(); }));
  vm::engine::cancel_transfer(engine(), kFileClipId);
  first.send(chunk_frames(kFileClipId, content));
  EXPECT_EQ(last_reply(first), error_reply("cancelled", "전송을 취소했습니다"));
  EXPECT_FALSE(fs::exists(keyed_partial()));

  // The retry carries a new clip id and the same key: refused before any byte.
  auto retry = open_clip(file_clip(kOtherClipId, "movie.bin", kSize, kKey));
  EXPECT_EQ(last_reply(retry), error_reply("cancelled", "전송을 취소했습니다"));
  EXPECT_FALSE(fs::exists(keyed_partial()));
}

TEST_F(FileReceptionTest, TwoReceptionsOfOneKeyNeverShareThePartialFile) {
  auto first = open_clip(file_clip(kFileClipId, "movie.bin", kSize, kKey));
  ASSERT_EQ(first.read_frame(), offset_reply(0));
  auto second = open_clip(file_clip(kOtherClipId, "movie.bin", kSize, kKey));
  EXPECT_EQ(last_reply(second, false), error_reply("internal", "partial file busy"));

  const std::string content = pattern_bytes(kSize);
  first.send(chunk_frames(kFileClipId, content));
  EXPECT_EQ(last_reply(first), ack_reply);
  EXPECT_EQ(read_file_bytes(downloads() / "movie.bin"), content);
}

TEST_F(FileReceptionTest, SameNamesArrivingTogetherGetDistinctNamesAndAUsersFileStaysIntact) {
  const std::string one = pattern_bytes(kSize, 5);
  const std::string two = pattern_bytes(kSize, 6);
  auto first = open_clip(file_clip(kFileClipId, "report.pdf", kSize));
  auto second = open_clip(file_clip(kOtherClipId, "report.pdf", kSize));
  ASSERT_TRUE(eventually([&] {
    return fs::exists(downloads() / "report.pdf.vmpart") && fs::exists(downloads() / "report (1).pdf.vmpart");
  }));
  // The user saves a file of that name before either reception ends.
  write_file_bytes(downloads() / "report.pdf", "the user's own");
  first.send(chunk_frames(kFileClipId, one));
  EXPECT_EQ(last_reply(first, false), ack_reply);
  second.send(chunk_frames(kOtherClipId, two));
  EXPECT_EQ(last_reply(second), ack_reply);

  EXPECT_EQ(read_file_bytes(downloads() / "report.pdf"), "the user's own");
  EXPECT_EQ(download_names(), (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report.pdf"}));
  // Each reception's bytes under one of the new names, whole.
  const std::string a = read_file_bytes(downloads() / "report (1).pdf");
  const std::string b = read_file_bytes(downloads() / "report (2).pdf");
  EXPECT_TRUE((a == one && b == two) || (a == two && b == one));
}

// An empty chunk moves nothing on; taking it would start the chunk limit again, so that a peer could keep a
// reception open for good.
TEST_F(FileReceptionTest, AnEmptyChunkBeforeTheEndIsRefused) {
  auto client = open_clip(file_clip(kFileClipId, "notes.txt", 3));
  client.send(chunk_frame(kFileClipId, 0, ""));
  EXPECT_EQ(last_reply(client), error_reply("internal", "empty chunk"));
  EXPECT_TRUE(download_names().empty());
}

TEST_F(FileReceptionTest, AnEmptyFileIsStoredAndAcknowledgedWithoutAnyChunk) {
  auto client = open_clip(file_clip(kFileClipId, "empty.txt", 0));
  EXPECT_EQ(last_reply(client), ack_reply);
  EXPECT_TRUE(fs::exists(downloads() / "empty.txt"));
  EXPECT_EQ(fs::file_size(downloads() / "empty.txt"), 0u);
}

TEST_F(FileReceptionTest, ARepeatedImageIdIsDeleted) {
  auto image = file_clip(kFileClipId, "photo", 4);
  image.kind = vm::store::ClipKind::Image;
  image.mime = "image/gif";
  auto first = open_clip(image);
  first.send(chunk_frame(kFileClipId, 0, "GIF8"));
  EXPECT_EQ(last_reply(first), ack_reply);
  const fs::path media = engine()->mediaDir;
  ASSERT_TRUE(eventually([&] { return history_size() == 1; }));
  const fs::path stored = media / (std::string(kFileClipId) + ".gif");
  EXPECT_EQ(read_file_bytes(stored), "GIF8");

  auto again = open_clip(image);
  again.send(chunk_frame(kFileClipId, 0, "GIF9"));
  EXPECT_EQ(last_reply(again), ack_reply);
  // The earlier entry's image is untouched; the repeat, stored under a local id of its own, is gone.
  EXPECT_EQ(read_file_bytes(stored), "GIF8");
  std::size_t images = 0;
  for (const auto& item : fs::directory_iterator(media)) images += item.path().extension() == ".gif";
  EXPECT_EQ(images, 1u);
}

// Every real attempt carries a fresh clip id, so a file under an id this sender used before is a recorded
// exchange sent again: it is read and acknowledged as ever, with or without a resume key, and writes no
// file and no entry, also once the id has left the ring of ids seen lately. A resume (same key, new id) is
// no replay.
TEST_F(FileReceptionTest, AReplayedFileIsReadAndAcknowledgedAndWritesNothing) {
  const std::string content = pattern_bytes(kSize);
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "with a resume key" : "without a key");
    const fs::path sent_before = downloads() / "notes.txt";
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    engine().with_state([](vm::engine::EngineState& state) {
      state.history.clear();
      state.seenIds.clear();
      state.receivedClips.clear();
    });
    const auto clip = file_clip(kOtherClipId, "notes.txt", kSize, keyed ? std::optional(kKey) : std::nullopt);
    const auto exchange = [&](const vm::protocol::ClipMeta& sent) {
      auto client = open_clip(sent);
      if (keyed) {
        EXPECT_EQ(client.read_frame(), offset_reply(0));
      }
      client.send(chunk_frames(sent.id, content));
      return last_reply(client);
    };
    EXPECT_EQ(exchange(clip), ack_reply);
    ASSERT_TRUE(eventually([&] { return history_size() == 1; }));

    for (int replay = 0; replay < 3; ++replay) EXPECT_EQ(exchange(clip), ack_reply);
    engine().with_state([](vm::engine::EngineState& state) { state.seenIds.clear(); });
    EXPECT_EQ(exchange(clip), ack_reply);
    EXPECT_EQ(download_names(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(history_size(), 1u);
    EXPECT_EQ(read_file_bytes(sent_before), content);

    auto again = clip;
    again.id = kFileClipId;
    EXPECT_EQ(exchange(again), ack_reply);
    EXPECT_EQ(download_names(), (std::vector<std::string>{"notes (1).txt", "notes.txt"}));
    EXPECT_TRUE(eventually([&] { return history_size() == 2; }));
  }
}

// A replay after a restart, once the entry has left the history, is known by the ids kept on disk, for as
// long as a peer may still be retrying a queued send; later the same id is taken as a new clip.
TEST(FileReplayAcrossRestarts, WritesNothingUntilAPeerCouldNoLongerBeRetrying) {
  ScratchFolder root;
  const auto clip = file_clip(kOtherClipId, "notes.txt", 3);
  const auto send_clip = [&](ServedEngine& served) {
    auto client = raw_connect(served.endpoint());
    EXPECT_TRUE(client.send(clip_exchange(clip) + chunk_frame(clip.id, 0, "abc")));
    EXPECT_EQ(client.read_frame(), ack_reply);
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_TRUE(served.harness.runtime.settle());
  };
  const auto history_size = [](ServedEngine& served) {
    return (*served.engine).with_state([](const vm::engine::EngineState& state) {
      return state.history.size();
    });
  };
  const auto downloads = [&] {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root.path() / "downloads"))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::int64_t received_at = 0;
  {
    ServedEngine first(receiver_config(), root.path());
    ASSERT_TRUE(first.engine);
    received_at = first.harness.clock.wall_ms();
    send_clip(first);
    ASSERT_TRUE(eventually([&] { return history_size(first) == 1; }));
  }
  for (const std::int64_t after : {std::int64_t{0}, vm::engine::outbox_max_age_ms - 1}) {
    SCOPED_TRACE(after);
    ServedEngine restarted(receiver_config(), root.path());
    ASSERT_TRUE(restarted.engine);
    (*restarted.engine).with_state([](vm::engine::EngineState& state) { state.history.clear(); });
    restarted.harness.clock.set_wall(received_at + after);
    send_clip(restarted);
    EXPECT_EQ(downloads(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(history_size(restarted), 0u);
  }
  ServedEngine later(receiver_config(), root.path());
  ASSERT_TRUE(later.engine);
  later.harness.clock.set_wall(received_at + vm::engine::outbox_max_age_ms);
  send_clip(later);
  EXPECT_EQ(downloads(), (std::vector<std::string>{"notes (1).txt", "notes.txt"}));
  EXPECT_TRUE(eventually([&] { return history_size(later) == 1; }));
}

// A file whose id an entry of this device already holds (its own copy, or one that came by history sync)
// becomes an entry of its own beside that one, never a second entry under the same id.
TEST_F(FileReceptionTest, AFileUnderAnIdTheHistoryHoldsGetsAnIdOfItsOwn) {
  vm::store::HistoryEntry held{};
  held.id = kOtherClipId;
  held.kind = vm::store::ClipKind::Text;
  held.text = "held before";
  held.hash = "held-before-hash";
  engine().with_state([&](vm::engine::EngineState& state) { state.history = {held}; });

  auto client = open_clip(file_clip(kOtherClipId, "notes.txt", 3));
  client.send(chunk_frame(kOtherClipId, 0, "abc"));
  EXPECT_EQ(last_reply(client), ack_reply);
  ASSERT_TRUE(eventually([&] { return history_size() == 2; }));
  const auto history =
      engine().with_state([](const vm::engine::EngineState& state) { return state.history; });
  std::vector<std::string> ids;
  for (const auto& entry : history) ids.push_back(entry.id);
  EXPECT_EQ(std::ranges::count(ids, std::string(kOtherClipId)), 1) << "two entries share one id";
  const auto kept = std::ranges::find(history, std::string(kOtherClipId), &vm::store::HistoryEntry::id);
  ASSERT_NE(kept, history.end());
  EXPECT_EQ(kept->text, std::optional<std::string>("held before"));
}

// The download folder on a disk of 512 KiB. A file the room left cannot hold is refused before a byte is
// written; one that fits the room, on a disk that fills once its partial file shows and before its bytes
// come, fails at the writer. Either
// way the sender is told the cause, never a path of the receiver's, and the receiving user hears of it.
TEST(FileReceptionOnASmallDisk, TellsTheSenderAndTheUserThatTheRoomRanOut) {
  constexpr std::uint64_t disk_bytes = 2 * chunk_bytes;
  ScratchFolder folder;
  const auto child = run_in_child([&](std::string& output) {
    // The child's scratch folder goes with this one: what the child mounts, only the child sees.
    setenv("VELMORANTH_TEST_TMP", (folder.path() / "child").c_str(), 1);
    if (!enter_private_mounts()) {
      output = small_disk_unavailable;
      return child_skip;
    }
    ServedEngine served{receiver_config()};
    if (!served.engine) return child_setup_failed;
    const fs::path downloads = served.harness.folder.path() / "downloads";
    fs::create_directories(downloads);
    if (!mount_small_disk(downloads, disk_bytes)) {
      output = small_disk_unavailable;
      return child_skip;
    }
    const auto receive = [&](const std::string& clip_id, std::uint64_t size, bool fill_first) {
      auto client = raw_connect(served.endpoint());
      client.send(clip_exchange(file_clip(clip_id, clip_id + ".bin", size)));
      if (fill_first) {
        if (!eventually([&] { return fs::exists(downloads / (clip_id + ".bin.vmpart")); })) return std::string();
        fill_disk(downloads / "filler");
        client.send(chunk_frames(clip_id, pattern_bytes(size)));
      }
      auto reply = client.read_frame();
      client.close();
      return reply.value_or("(none)");
    };
    output += receive(std::string(kFileClipId).substr(0, 34) + "01", 3 * chunk_bytes, false) + "\n";
    output += receive(std::string(kFileClipId).substr(0, 34) + "02", 2 * chunk_bytes, true) + "\n";
    if (!served.harness.runtime.settle()) return child_setup_failed;
    for (const auto& notice : served.harness.events->notices()) {
      if (const auto* error = std::get_if<vm::engine::Notice::Error>(&notice.notice)) output += error->message + "\n";
    }
    for (const auto& item : fs::directory_iterator(downloads)) output += item.path().filename().string() + "\n";
    return 0;
  });
  if (child.exit_code == child_skip) GTEST_SKIP() << child.output;
  ASSERT_EQ(child.exit_code, 0) << child.output;
  const std::string too_big = "저장 공간이 부족합니다 (786432바이트가 필요하지만 524288바이트만 남아 있습니다)";
  const std::string full = "저장 공간이 부족합니다 (No space left on device)";
  EXPECT_EQ(child.output, error_reply("internal", too_big) + "\n" + error_reply("internal", full) + "\n" +
                              std::string(kFileClipId).substr(0, 34) + "01.bin 받기 실패: " + too_big + "\n" +
                              std::string(kFileClipId).substr(0, 34) + "02.bin 받기 실패: " + full + "\nfiller\n");
}

}  // namespace
