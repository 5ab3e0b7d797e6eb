// Steps 4 and 5 of the loopback scenario: a 3 MiB file sent with a pause between chunks arrives whole, and a
// transfer that B cancels ends quietly on A, after which the same content is refused at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/engine_state.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/capture/pack_files.hpp"
#include "engine/peer_target.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/receiving/transfers.hpp"
#include "file_digest.hpp"
#include "loopback/scenario_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using velmoranth_e2e::LoopbackDevice;
using velmoranth_e2e::LoopbackScenario;
using vm::engine::EngineState;
using vm::store::ClipKind;

constexpr std::size_t three_mib = 3u << 20;

// Byte i is the low eight bits of i * 131 + i / 4099. The first term alone repeats every 256
// bytes, so chunks cut at a multiple of 256 would be identical and swapping two would keep the
// hash; the second term moves the pattern on by one every 4099 bytes. At i = 4099 the sum is
// 536969 + 1, which gives 138 instead of 137. The stream closes on return, so the caller finds the
// file complete.
fs::path write_payload(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < three_mib; ++i) out.put(static_cast<char>((i * 131 + i / 4099) & 0xff));
  return path;
}

// Goes into subfolders too, so a leftover at any depth and under any name shows when two listings
// are compared. The folder must exist, or the iterator throws.
std::set<fs::path> folder_listing(const fs::path& folder) {
  std::set<fs::path> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) names.insert(item.path());
  return names;
}

// Copies the rows out inside with_state, so callers look at a snapshot while the engine goes on
// changing its table.
std::vector<vm::engine::TransferInfo> transfers(const LoopbackDevice& device) {
  return device.engine().with_state([](const EngineState& state) {
    std::vector<vm::engine::TransferInfo> rows;
    for (const auto& [id, row] : state.transfers) rows.push_back(row);
    return rows;
  });
}

using Step4LargeFile = LoopbackScenario;
using Step5Cancel = LoopbackScenario;

TEST_F(Step4LargeFile, ArrivesInBsDownloadsWithTheSourcesHash) {
  ASSERT_NO_FATAL_FAILURE(pair());
  const fs::path source = write_payload(a.outside_dir(), "payload.bin");
  ASSERT_TRUE(vm::engine::pack_files_for_send(a.engine(), {source}, true));

  const fs::path received = b.download_dir() / "payload.bin";
  // The history entry is the signal that the file is in place: the checks below read it without
  // waiting.
  ASSERT_TRUE(eventually([&] {
    return find_entry(b, [](const auto& entry) { return entry.kind == ClipKind::File; }).has_value();
  })) << "the file never reached B's history";
  ASSERT_TRUE(fs::is_regular_file(received));
  EXPECT_EQ(fs::file_size(received), three_mib);
  EXPECT_EQ(velmoranth_e2e::file_sha256(received), velmoranth_e2e::file_sha256(source));
  EXPECT_EQ(find_entry(b, [](const auto& entry) { return entry.kind == ClipKind::File; })->path,
            received.string());
  // The rows may outlast the history entry by a moment, so their removal is waited for.
  EXPECT_TRUE(eventually([&] { return transfers(a).empty() && transfers(b).empty(); }));
}

TEST_F(Step5Cancel, ACancelledTransferEndsQuietlyAndItsContentIsRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(pair());
  const fs::path source = write_payload(a.outside_dir(), "cancelled.bin");
  ASSERT_TRUE(vm::engine::pack_files_for_send(a.engine(), {source}, true));

  std::string row_id;
  ASSERT_TRUE(eventually([&] {
    for (const auto& row : transfers(b)) {
      // A row with done above 0 has already moved data, so the cancel lands in a running transfer
      // and not before its start.
      if (row.done > 0) row_id = row.id;
    }
    return !row_id.empty();
  })) << "B never showed the transfer running";
  vm::engine::cancel_transfer(b.engine(), row_id);

  ASSERT_TRUE(eventually([&] { return transfers(a).empty() && transfers(b).empty(); }))
      << "a transfer row outlived the cancellation";
  // gtest evaluates the streamed text after a failed check alone, so an empty lastError, or
  // front() of an empty list below, is not read when the check passes.
  EXPECT_FALSE(a.device_row(b.id())->lastError) << *a.device_row(b.id())->lastError;
  EXPECT_TRUE(a.sink->error_messages().empty()) << a.sink->error_messages().front();
  EXPECT_FALSE(fs::exists(b.download_dir() / "cancelled.bin"));
  const auto queued = a.engine().with_state([&](const EngineState& state) {
    std::size_t items = 0;
    for (const auto& [peer, queue] : state.outbox) items += queue.size();
    return items;
  });
  EXPECT_EQ(queued, 0u) << "a cancelled send must not be queued again";

  // The same entry again: B knows its resume key as cancelled and refuses it before any chunk.
  const auto entry = find_entry(a, [](const auto& item) { return item.kind == ClipKind::File; });
  ASSERT_TRUE(entry);
  const auto target = vm::engine::peer_target(a.engine(), b.id());
  ASSERT_TRUE(target);
  const auto before = folder_listing(b.download_dir());
  const auto resent =
      a.runtime.block_on(vm::engine::net::send_entry_to_peer(a.engine(), *target, *entry, false));
  ASSERT_FALSE(resent);
  // The message is compared as well, since another failure, such as a lost connection, would also
  // leave resent false.
  EXPECT_EQ(resent.error().outer(), vm::engine::transfer_cancelled_message);
  EXPECT_EQ(folder_listing(b.download_dir()), before) << "the refused send left a partial file";
  EXPECT_TRUE(transfers(b).empty());
}

}  // namespace
