#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/net_timings.hpp"
#include "engine/receiving/transfers.hpp"
#include "engine_net/task_result.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "support/file_bytes.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace velmoranth_test;
using vm::protocol::ClipMeta;

constexpr std::uint8_t kSendKeyFill = 7;

vm::store::HistoryEntry file_entry(const fs::path& path) {
  vm::store::HistoryEntry entry;
  entry.id = "entry-1";
  entry.kind = vm::store::ClipKind::File;
  entry.name = path.filename().string();
  entry.path = path.string();
  entry.ts = 1'600'000'000'000;
  return entry;
}

// The other device on a raw socket: reads what the sender writes and answers as the test says.
struct RawReceiver {
  RawConnection conn;
  ClipMeta clip;
  std::shared_ptr<const vm::crypto::SessionCipher> cipher =
      *vm::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, kSendKeyFill));

  // The plaintext of chunk `index`; nothing when none came or it does not open.
  std::optional<std::string> chunk(const std::string& sender, std::uint64_t index) {
    auto body = conn.read_frame();
    if (!body) return std::nullopt;
    auto opened = vm::crypto::open_frame(*cipher, vm::crypto::chunk_aad(sender, clip.id, index),
                                         vm::util::ByteBuffer(body->begin(), body->end()));
    if (!opened) return std::nullopt;
    return std::string(opened->plaintext().begin(), opened->plaintext().end());
  }
};

class EntrySendTest : public PreparedEngineTest {
 protected:
  // Replaces the engine with one that pauses a second after every chunk, on the test's clock, in a data
  // folder of its own: the first engine still holds its own.
  bool prepare_pausing_after_chunks() {
    auto delayed = harness.config();
    delayed.chunkDelay = std::chrono::seconds(1);
    delayed.dataDir = harness.folder.path() / "pausing";
    auto prepared = harness.prepare(std::move(delayed));
    if (!prepared) return false;
    engine.emplace(*prepared);
    return true;
  }
  TaskResult<vm::util::Status> send(vm::store::HistoryEntry entry, bool can_resume = true, bool backlog = false) {
    return TaskResult<vm::util::Status>(
        harness.runtime, vm::engine::net::send_entry_to_peer(*engine, receiver_target(listener.endpoint(), kSendKeyFill, can_resume), std::move(entry), backlog));
  }
  // Accepts the send's connection and reads its clip.
  std::optional<RawReceiver> receive_clip() {
    auto conn = listener.accept();
    if (!conn || !conn->read_frame()) return std::nullopt;
    RawReceiver peer{.conn = std::move(*conn), .clip = {}};
    const auto sealed = peer.conn.read_frame();
    if (!sealed) return std::nullopt;
    auto opened =
        vm::crypto::open_frame(*peer.cipher, own_id(), vm::util::ByteBuffer(sealed->begin(), sealed->end()));
    if (!opened) return std::nullopt;
    auto message =
        vm::protocol::decode_secure_msg(std::string(opened->plaintext().begin(), opened->plaintext().end()));
    if (!message) return std::nullopt;
    peer.clip = std::get<ClipMeta>(message->message);
    return peer;
  }
  vm::util::Status finish(TaskResult<vm::util::Status>& task) {
    EXPECT_TRUE(eventually([&] { return task.done(); }));
    return task.done() ? task.take() : vm::util::Error(vm::util::ErrorKind::Other, "still running");
  }
  bool has_row() {
    return engine->with_state([](const vm::engine::EngineState& state) { return !state.transfers.empty(); });
  }
  fs::path scratch(const std::string& name, std::string_view bytes) {
    const fs::path path = harness.folder.path() / name;
    write_file_bytes(path, bytes);
    return path;
  }
};

TEST_F(EntrySendTest, FromHalfAMebibyteAFileGetsAResumeKeyAndATransferRow) {
  // A pause after every chunk on the test's clock holds the send inside its chunk phase.
  ASSERT_TRUE(prepare_pausing_after_chunks());
  for (const std::uint64_t size : {524'287ull, 524'288ull}) {
    SCOPED_TRACE(size);
    const std::string content = pattern_bytes(size);
    auto task = send(file_entry(scratch("file.bin", content)), false);
    auto peer = receive_clip();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->clip.size, size);
    // This peer does not resume: the key is for the next case's peer alone.
    EXPECT_FALSE(peer->clip.resume);
    std::string received;
    for (std::uint64_t index = 0; received.size() < size; ++index) {
      auto chunk = peer->chunk(own_id(), index);
      ASSERT_TRUE(chunk);
      received += *chunk;
      EXPECT_TRUE(eventually([&] { return harness.clock.sleepers() > 0; }));
      EXPECT_EQ(has_row(), size >= 524'288);
      ASSERT_TRUE(harness.clock.advance(1s));
    }
    EXPECT_EQ(received, content);
    peer->conn.send_frame(ack_reply);
    EXPECT_TRUE(finish(task));
    EXPECT_FALSE(has_row());
  }
  const fs::path path = scratch("big.bin", pattern_bytes(524'288));
  auto task = send(file_entry(path), true);
  auto peer = receive_clip();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->clip.resume, vm::engine::net::resume_key("entry-1", 524'288, static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch()).count())));
  peer->conn.send_frame(offset_reply(524'288));
  peer->conn.send_frame(ack_reply);
  EXPECT_TRUE(finish(task));
}

TEST_F(EntrySendTest, AnAnswerThatComesBeforeTheWriterSawItsLastChunkGoIsTheFinalOne) {
  // The pause after every chunk holds the writer past its last one on the test's clock, which stands still.
  ASSERT_TRUE(prepare_pausing_after_chunks());
  const std::string content = pattern_bytes(1000);
  auto task = send(file_entry(scratch("small.bin", content)), false);
  auto peer = receive_clip();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->chunk(own_id(), 0), content);
  peer->conn.send_frame(ack_reply);
  const auto sent = finish(task);
  EXPECT_TRUE(sent) << sent.error().full();
}

TEST_F(EntrySendTest, TheKeyFollowsTheContentAndTheClipIdEveryAttempt) {
  const fs::path path = scratch("movie.bin", pattern_bytes(3 * chunk_bytes));
  std::vector<ClipMeta> clips;
  const auto attempt = [&] {
    auto task = send(file_entry(path));
    auto peer = receive_clip();
    ASSERT_TRUE(peer);
    clips.push_back(peer->clip);
    peer->conn.send_frame(error_reply("internal", "disk full"));
    EXPECT_EQ(finish(task).error().outer(), "internal disk full");
  };
  attempt();
  attempt();
  // Edited in place at the same size: its last-write time moves, and so does the key.
  fs::last_write_time(path, fs::last_write_time(path) + 5s);
  attempt();
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_NE(clips[0].id, clips[1].id);
  EXPECT_EQ(clips[0].resume, clips[1].resume);
  EXPECT_NE(clips[1].resume, clips[2].resume);
}

TEST_F(EntrySendTest, TheOffsetReplyDecidesWhereTheChunksStart) {
  const std::string content = pattern_bytes(4 * chunk_bytes);
  const fs::path path = scratch("movie.bin", content);
  {
    auto task = send(file_entry(path));
    auto peer = receive_clip();
    ASSERT_TRUE(peer);
    peer->conn.send_frame(offset_reply(2 * chunk_bytes));
    EXPECT_EQ(peer->chunk(own_id(), 2), content.substr(2 * chunk_bytes, chunk_bytes));
    EXPECT_EQ(peer->chunk(own_id(), 3), content.substr(3 * chunk_bytes));
    peer->conn.send_frame(ack_reply);
    EXPECT_TRUE(finish(task));
  }
  {
    // Everything is there already: no chunk, only the final reply.
    auto task = send(file_entry(path));
    auto peer = receive_clip();
    ASSERT_TRUE(peer);
    peer->conn.send_frame(offset_reply(4 * chunk_bytes));
    peer->conn.send_frame(ack_reply);
    EXPECT_TRUE(finish(task));
    EXPECT_TRUE(peer->conn.closed_by_peer());
  }
  for (const auto& reply : {offset_reply(262'145), offset_reply(5 * chunk_bytes), ack_reply}) {
    SCOPED_TRACE(reply);
    auto task = send(file_entry(path));
    auto peer = receive_clip();
    ASSERT_TRUE(peer);
    peer->conn.send_frame(reply);
    const auto sent = finish(task);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().outer(), "잘못된 응답");
  }
  auto task = send(file_entry(path));
  auto peer = receive_clip();
  ASSERT_TRUE(peer);
  peer->conn.send_frame(error_reply("cancelled", "전송을 취소했습니다"));
  EXPECT_EQ(finish(task).error().outer(), "전송을 취소했습니다");
  // A peer that no longer knows this device says so in place of an offset too.
  auto unpaired = send(file_entry(path));
  auto unpairing = receive_clip();
  ASSERT_TRUE(unpairing);
  unpairing->conn.send_frame(error_reply("unknown_peer", "not paired"));
  const auto refused = finish(unpaired);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "상대 기기에서 페어링이 해제되었습니다");
}

TEST_F(EntrySendTest, LocalFileFailuresNeverCarryTheTransportMark) {
  vm::store::HistoryEntry without_path = file_entry("x");
  without_path.path.reset();
  const fs::path shrinking = scratch("shrinks.bin", pattern_bytes(3 * chunk_bytes));
  const fs::path growing = scratch("grows.bin", pattern_bytes(3 * chunk_bytes));

  auto no_path = send(without_path);
  auto missing = send(file_entry(harness.folder.path() / "gone.bin"));
  const auto no_path_error = finish(no_path);
  const auto missing_error = finish(missing);
  ASSERT_FALSE(no_path_error);
  EXPECT_EQ(no_path_error.error().outer(), "파일 경로 없음");
  ASSERT_FALSE(missing_error);
  EXPECT_EQ(missing_error.error().outer(), "파일을 읽을 수 없습니다");
  EXPECT_TRUE(missing_error.error().is_io());

  // The size is taken when the send starts; the file changes while the sender waits for the offset.
  auto shrink = send(file_entry(shrinking));
  auto peer = receive_clip();
  ASSERT_TRUE(peer);
  fs::resize_file(shrinking, chunk_bytes + 10);
  peer->conn.send_frame(offset_reply(0));
  const auto shrink_error = finish(shrink);
  ASSERT_FALSE(shrink_error);
  EXPECT_EQ(shrink_error.error().kind(), vm::util::ErrorKind::UnexpectedEof);
  EXPECT_TRUE(shrink_error.error().is_io());

  const std::string announced = read_file_bytes(growing);
  auto grow = send(file_entry(growing));
  auto grown = receive_clip();
  ASSERT_TRUE(grown);
  std::ofstream(growing, std::ios::app) << "more bytes";
  grown->conn.send_frame(offset_reply(0));
  std::string received;
  for (std::uint64_t index = 0; index < 3; ++index) received += grown->chunk(own_id(), index).value_or("");
  EXPECT_EQ(received, announced);
  grown->conn.send_frame(ack_reply);
  EXPECT_TRUE(finish(grow));

  for (const auto* error : {&no_path_error, &missing_error, &shrink_error}) EXPECT_FALSE(error->error().is_transport());
}

TEST_F(EntrySendTest, ACancelledSendStopsBeforeItsNextChunkAndItsRowGoesAtOnce) {
  // Few enough chunks that the reader has sealed them all while the sender pauses after the first.
  const fs::path path = scratch("movie.bin", pattern_bytes(3 * chunk_bytes));
  ASSERT_TRUE(prepare_pausing_after_chunks());
  auto task = send(file_entry(path));
  auto peer = receive_clip();
  ASSERT_TRUE(peer);
  peer->conn.send_frame(offset_reply(0));
  ASSERT_TRUE(peer->chunk(own_id(), 0));
  ASSERT_TRUE(harness.clock.wait_for_sleepers(1));
  ASSERT_TRUE(has_row());
  vm::engine::cancel_transfer(*engine, peer->clip.id);
  ASSERT_TRUE(harness.clock.advance(1s));
  const auto sent = finish(task);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().outer(), "전송을 취소했습니다");
  // Not one chunk more went out.
  EXPECT_FALSE(peer->conn.read_frame(1s));
  EXPECT_FALSE(has_row());

  // A progress update that comes after the cancellation finds no row and makes none.
  vm::engine::refresh_transfer(*engine, {.id = peer->clip.id, .name = "movie.bin", .deviceName = "Receiver",
                                         .direction = vm::engine::TransferDirection::Send, .done = 1, .total = 2});
  EXPECT_FALSE(has_row());
}

TEST_F(EntrySendTest, AnAnswerAmidTheChunksStopsTheWritingAndIsTheOutcome) {
  enum class Then { KeepsOpen, ClosesUnread };
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // nothing: the receiver only closes
    Then then;
    const char* outcome;
    bool transport;
  };
  const Case cases[] = {
      // Writing on would block for good: the receiver reads nothing more.
      {"cancelled, then silent", error_reply("cancelled", "전송을 취소했습니다"), Then::KeepsOpen,
       "전송을 취소했습니다", false},
      // The reset its close sends over the unread chunks comes right behind the answer.
      {"cancelled, then closed", error_reply("cancelled", "전송을 취소했습니다"), Then::ClosesUnread,
       "전송을 취소했습니다", false},
      {"another refusal", error_reply("internal", "write failed"), Then::KeepsOpen, "internal write failed", false},
      {"an acknowledgement before the end", ack_reply, Then::KeepsOpen, "잘못된 응답", false},
      {"closed without an answer", std::nullopt, Then::ClosesUnread, nullptr, true},
  };
  // Far more than the socket buffers of both ends hold.
  const fs::path path = scratch("large.bin", pattern_bytes(64 * chunk_bytes));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto task = send(file_entry(path));
    auto peer = receive_clip();
    ASSERT_TRUE(peer);
    peer->conn.send_frame(offset_reply(0));
    ASSERT_TRUE(peer->chunk(own_id(), 0));
    if (c.answer) peer->conn.send_frame(*c.answer);
    if (c.then == Then::ClosesUnread) peer->conn.close();
    // The test's clock stands still: no write time-out can end the send.
    const auto sent = finish(task);
    ASSERT_FALSE(sent);
    if (c.outcome) {
      EXPECT_EQ(sent.error().outer(), c.outcome);
    }
    EXPECT_EQ(sent.error().is_transport(), c.transport) << sent.error().full();
    EXPECT_FALSE(has_row());
    if (c.then == Then::KeepsOpen) {
      EXPECT_TRUE(peer->conn.closed_by_peer());
    }
  }
}

TEST_F(EntrySendTest, TheFinalReplyLimitGrowsWithTheSizeAndATextWaitsTwentySeconds) {
  const vm::engine::net::NetTimings timings;
  EXPECT_EQ(vm::engine::net::final_reply_limit(timings, 0), 20s);
  EXPECT_EQ(vm::engine::net::final_reply_limit(timings, 1ull << 30), 20s + 4096ms);

  vm::store::HistoryEntry text;
  text.id = "entry-2";
  text.text = "hello";
  text.ts = 1'600'000'000'000;
  auto task = send(text, true, true);
  auto peer = receive_clip();
  ASSERT_TRUE(peer);
  // A backlog send keeps the entry's own time; a text has no resume key whatever the peer.
  EXPECT_EQ(peer->clip.ts, 1'600'000'000'000);
  EXPECT_FALSE(peer->clip.resume);
  EXPECT_EQ(peer->clip.text, "hello");
  const auto ended = ends_at_limit(harness.clock, task, 20s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(timed_out_with(*ended, "응답 시간 초과"));
}

}  // namespace
