// A's queue for B holds an image between two texts, an image larger than B takes: B answers it with a
// refusal, which A shows and keeps queued, and the text behind it still reaches B.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_state.hpp"
#include "loopback/scenario_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using velmoranth_e2e::LoopbackScenario;
using vm::engine::EngineState;
using vm::store::ClipKind;
using vm::store::HistoryEntry;

// Past the largest image a receiver takes (256 MiB); sparse, so it costs no disk.
constexpr std::uint64_t refused_image_bytes = 300u << 20;

// The size is read before text is moved away, and the hash is built from entry.id because id has
// been moved from by then. For "q1" it is "hash of q1", a label that differs for each id and not a
// digest.
HistoryEntry text_item(std::string id, std::string text, std::int64_t ts) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.size = text.size();
  entry.hash = "hash of " + entry.id;
  entry.text = std::move(text);
  entry.ts = ts;
  return entry;
}

// file_size throws on a missing file, so the image must exist at its full length before this is
// called.
HistoryEntry image_item(std::string id, const fs::path& path, std::int64_t ts) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.kind = ClipKind::Image;
  entry.mime = "image/png";
  entry.path = path.string();
  entry.size = fs::file_size(path);
  entry.hash = "hash of " + entry.id;
  entry.ts = ts;
  return entry;
}

std::vector<std::string> queued_on(const velmoranth_e2e::LoopbackDevice& device, const std::string& peer_id) {
  return device.engine().with_state([&](const EngineState& state) {
    std::vector<std::string> ids;
    if (const auto queue = state.outbox.find(peer_id); queue != state.outbox.end()) {
      for (const auto& item : queue->second) ids.push_back(item.entryId);
    }
    return ids;
  });
}

using OutboxRefusal = LoopbackScenario;

TEST_F(OutboxRefusal, TheItemsBehindARefusedOneStillArriveAndTheRefusedOneStaysQueued) {
  ASSERT_NO_FATAL_FAILURE(pair());
  const fs::path image = a.outside_dir() / "huge.png";
  // The temporary stream creates an empty file and closes it at once; resize_file needs an
  // existing file, which it stretches to 314,572,800 bytes.
  std::ofstream{image};
  fs::resize_file(image, refused_image_bytes);

  // Entries and queue go in within one with_state call, so a queued id is not seen without its
  // history entry. The history is given newest first, the queue in sending order: q1, q2, q3.
  a.engine().with_state([&](EngineState& state) {
    const std::int64_t now = a.engine()->clock.wall_ms();
    state.history.insert(state.history.begin(),
                         {text_item("q3", "after the image", now - 1000), image_item("q2", image, now - 2000),
                          text_item("q1", "before the image", now - 3000)});
    state.outbox[b.id()] = {{"q1", now}, {"q2", now}, {"q3", now}};
  });

  ASSERT_TRUE(eventually([&] { return text_entry(b, "after the image").has_value(); }))
      << "the text behind the refused image never reached B";
  // Checked without a wait, since q1 stands ahead of q3 in the queue and q3 has arrived.
  EXPECT_TRUE(text_entry(b, "before the image"));
  // Polled, because A may drop q3 from its queue a moment after B lists it.
  ASSERT_TRUE(eventually([&] { return queued_on(a, b.id()) == std::vector<std::string>{"q2"}; }));
  // The whole list is compared, so a repeated message, or one about either text, fails the test.
  EXPECT_EQ(a.sink->error_messages(),
            std::vector<std::string>{
                "이미지 보내기 실패: Device B에서 받지 않았습니다 (too_large image too large)"});
}

}  // namespace
