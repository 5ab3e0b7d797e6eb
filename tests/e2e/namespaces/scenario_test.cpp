// The scenario between two processes in two network namespaces once they found each other: pairing,
// copies, a file cut by a crash of the receiver, hostile frames, and clean exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/raw_exchange.hpp"
#include "engine_net/raw_peer.hpp"
#include "file_digest.hpp"
#include "loopback/raw_frames.hpp"
#include "namespaces/network_fixture.hpp"
#include "protocol/hello.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "store/config.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/json.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using velmoranth_e2e::BridgeProcess;
using velmoranth_e2e::NamespacePair;
using velmoranth_e2e::NetworkScenario;
using velmoranth_e2e::snapshot_when;
using velmoranth_e2e::SnapshotView;

std::string json_text(const std::string& text) {
  vm::util::json::Writer out;
  out.string(text);
  return out.take();
}

std::string peer_key(const fs::path& data_dir, const std::string& peer_id) {
  for (const auto& peer : vm::store::load_config(data_dir).peers) {
    if (peer.id == peer_id) return peer.key;
  }
  return {};
}

std::string hex_of(std::string_view bytes) {
  return vm::util::hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The reply frames of a raw exchange from A's namespace to B, decoded; "closed" when B closed without one.
std::vector<vm::protocol::Plain> raw_replies(BridgeProcess& a, const std::string& bytes,
                                             bool* closed = nullptr) {
  const auto answer =
      a.call("bridge.send_raw", R"({"address":")" + std::string(NamespacePair::second_address) +
                                    R"(:42901","hex":")" + hex_of(bytes) + R"("})");
  std::vector<vm::protocol::Plain> frames;
  if (!answer) {
    ADD_FAILURE() << "bridge.send_raw: " << answer.error().full();
    return frames;
  }
  const auto parsed = vm::util::json::parse(*answer);
  if (closed) *closed = parsed->find("closed")->bool_value();
  for (const auto& frame : parsed->find("frames")->items()) {
    const auto body = velmoranth_e2e::bytes_of_hex(frame.text());
    if (!body) continue;
    if (auto plain = vm::protocol::decode_plain(*body)) frames.push_back(std::move(plain).value());
  }
  return frames;
}

std::string error_code(const std::vector<vm::protocol::Plain>& frames) {
  if (frames.size() != 1) return "frames: " + std::to_string(frames.size());
  const auto* error = std::get_if<vm::protocol::Plain::Error>(&frames.front().message);
  return error ? error->code : "not an error";
}

// A's pairing with B through the pair command, B's user accepting through the pending request's answer; the
// codes both showed.
void pair_bridges(BridgeProcess& a, BridgeProcess& b, const std::string& id_a, const std::string& id_b) {
  const std::size_t mark = b.event_count();
  const std::string pairing = a.send("pair", R"({"deviceId":)" + json_text(id_b) + "}");
  ASSERT_TRUE(b.wait_event(
      "notice",
      [](const std::string& payload) { return payload.find(R"("type":"pairRequest")") != std::string::npos; },
      mark))
      << "B showed no pairRequest notice";
  const auto asking =
      snapshot_when(a, [](const SnapshotView& view) { return view.outgoingCode.has_value(); });
  const auto answering = snapshot_when(b, [](const SnapshotView& view) { return !view.incoming.empty(); });
  ASSERT_TRUE(asking && answering);
  EXPECT_EQ(*asking->outgoingCode, answering->incoming.front().code)
      << "the two sides showed different codes";
  ASSERT_TRUE(b.call("respond_pair", R"({"requestId":)" + json_text(answering->incoming.front().requestId) +
                                         R"(,"accept":true})"));
  const auto paired = a.answer(pairing, "pair");
  ASSERT_TRUE(paired) << paired.error().full();
  ASSERT_TRUE(snapshot_when(b, [&](const SnapshotView& view) {
    const auto* row = view.device(id_a);
    return row && row->paired;
  })) << "B does not hold A as paired";
}

void write_payload(const fs::path& path, std::uint8_t seed) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < (3u << 20); ++i) out.put(static_cast<char>((i * 131 + i / 4099 + seed) & 0xff));
}

// The first snapshot event after `mark` with a running transfer past `done` bytes; its id.
std::optional<std::string> running_transfer(BridgeProcess& bridge, std::size_t mark, std::uint64_t done = 0) {
  const auto seen = bridge.wait_event(
      "snapshot",
      [&](const std::string& payload) {
        const auto view = velmoranth_e2e::read_snapshot(payload);
        return !view.transfers.empty() && view.transfers.front().done > done;
      },
      mark);
  if (!seen) return std::nullopt;
  return velmoranth_e2e::read_snapshot(*seen).transfers.front().id;
}

using Scenario = NetworkScenario;

TEST_F(Scenario, PairCopySendThroughACrashCancelRefuseHostileFramesAndExitCleanly) {
  auto a = start('a', {.chunkDelayMs = 100});
  auto b = start('b');
  std::string id_a;
  std::string id_b;

  if (!step("step 2: pairing", [&] {
        velmoranth_e2e::expect_mutual_sighting(*a, *b);
        ASSERT_FALSE(HasFailure());
        id_a = velmoranth_e2e::read_snapshot(*a->call("snapshot")).ownId;
        id_b = velmoranth_e2e::read_snapshot(*b->call("snapshot")).ownId;
        pair_bridges(*a, *b, id_a, id_b);
        ASSERT_FALSE(HasFatalFailure());
        // The configuration files are written just after the pairing is stored.
        ASSERT_TRUE(snapshot_when(*a, [&](const SnapshotView&) {
          return !peer_key(data_dir('a'), id_b).empty() && !peer_key(data_dir('b'), id_a).empty();
        })) << "the keys never reached the configuration files";
        EXPECT_EQ(peer_key(data_dir('a'), id_b), peer_key(data_dir('b'), id_a))
            << "the two sides hold other keys";
      })) {
    return;
  }

  if (!step("step 3: a copy on A reaches B's clipboard and history, and nothing comes back", [&] {
        ASSERT_TRUE(a->call("bridge.set_clipboard", R"({"text":"copied in namespace A"})"));
        EXPECT_TRUE(b->poll("bridge.clipboard", [](const std::string& clip) {
          return clip.find(R"("text":"copied in namespace A")") != std::string::npos;
        })) << "B's clipboard never held the copy";
        ASSERT_TRUE(snapshot_when(*b, [](const SnapshotView& view) {
          return view.text_entry("copied in namespace A") != nullptr;
        })) << "B's history never held the copy";
        // B's write is no copy of B's: once B's own copy reached A, nothing else from B is there.
        ASSERT_TRUE(b->call("bridge.set_clipboard", R"({"text":"marker from B"})"));
        const auto on_a = snapshot_when(
            *a, [](const SnapshotView& view) { return view.text_entry("marker from B") != nullptr; });
        ASSERT_TRUE(on_a);
        for (const auto& entry : on_a->history) {
          if (entry.sourceId == id_b) {
            EXPECT_EQ(entry.text, std::optional<std::string>("marker from B")) << "B echoed a clip back to A";
          }
        }
      })) {
    return;
  }

  if (!step("step 4: a 3 MiB file through a crash of B", [&] {
        const fs::path source = outside_dir() / "large.bin";
        write_payload(source, 0);
        const std::size_t mark = b->event_count();
        ASSERT_TRUE(a->call("send_files", R"({"paths":[)" + json_text(source.string()) + "]}"));
        // Past the receiver's 1 MiB write buffer, so that the cut leaves a partial file to resume.
        ASSERT_TRUE(running_transfer(*b, mark, 3u << 19)) << "B never showed the transfer past its half";
        b->kill_now();
        ASSERT_TRUE(b->finish());
        EXPECT_TRUE(snapshot_when(*a, [&](const SnapshotView& view) {
          const auto* row = view.device(id_b);
          return row && row->pending > 0;
        })) << "A did not queue the entry for B";

        b = start('b');
        const auto resumed = b->wait_event("snapshot", [](const std::string& payload) {
          return !velmoranth_e2e::read_snapshot(payload).transfers.empty();
        });
        ASSERT_TRUE(resumed) << "B never showed the resumed transfer";
        EXPECT_GT(velmoranth_e2e::read_snapshot(*resumed).transfers.front().done, 0u)
            << "B started again from 0";
        const std::string source_hash = *velmoranth_e2e::file_sha256(source);
        EXPECT_TRUE(b->poll("bridge.files", [&](const std::string& files) {
          return files.find(R"("name":"large.bin")") != std::string::npos &&
                 files.find(source_hash) != std::string::npos;
        })) << "B's downloads never held the file with the source's SHA-256";
      })) {
    return;
  }

  if (!step("step 5: B cancels a running transfer", [&] {
        const fs::path source = outside_dir() / "cancelled.bin";
        write_payload(source, 7);
        const std::size_t mark = b->event_count();
        ASSERT_TRUE(a->call("send_files", R"({"paths":[)" + json_text(source.string()) + "]}"));
        const auto running = running_transfer(*b, mark);
        ASSERT_TRUE(running) << "B never showed the transfer running";
        ASSERT_TRUE(b->call("cancel_transfer", R"({"id":)" + json_text(*running) + "}"));
        ASSERT_TRUE(snapshot_when(*a, [](const SnapshotView& view) { return view.transfers.empty(); }));
        const auto files = b->call("bridge.files");
        ASSERT_TRUE(files);
        EXPECT_EQ(files->find(R"("name":"cancelled.bin")"), std::string::npos) << *files;
      })) {
    return;
  }

  step("step 8: hostile frames change nothing on B", [&] {
    const auto before = b->call("snapshot");
    ASSERT_TRUE(before);
    const auto key = vm::util::base64_decode(peer_key(data_dir('b'), id_a));
    ASSERT_TRUE(key && key->size() == 32) << "B's configuration holds no key for A";
    const std::string uuid = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

    EXPECT_EQ(error_code(raw_replies(
                  *a, velmoranth_e2e::sealed_exchange(
                          id_a, std::vector<std::uint8_t>(32, 0x5a),
                          vm::protocol::encode_secure_msg(velmoranth_e2e::planted_text_clip(uuid, id_a))))),
              "decrypt_failed");

    bool closed = false;
    EXPECT_TRUE(raw_replies(*a, velmoranth_test::header_of(16'777'217), &closed).empty());
    EXPECT_TRUE(closed) << "B kept a connection that announced 16 MiB + 1";
    const vm::protocol::Plain hello{
        vm::protocol::hello_message({id_a, "Device A", "linux", 42901, std::nullopt})};
    const auto answered = raw_replies(*a, velmoranth_test::frame_of(vm::protocol::encode_plain(hello)));
    ASSERT_EQ(answered.size(), 1u) << "B no longer answers a hello";
    EXPECT_TRUE(std::holds_alternative<vm::protocol::Plain::Hello>(answered.front().message));

    EXPECT_EQ(
        error_code(raw_replies(
            *a, velmoranth_e2e::sealed_exchange(
                    id_a, *key,
                    vm::protocol::encode_secure_msg(velmoranth_e2e::planted_text_clip("../../x", id_a))))),
        "bad_request");
    for (const fs::path& folder : {data_dir('b'), data_dir('b') / "media", data_dir('b') / "downloads"})
      EXPECT_FALSE(fs::exists(folder / "../../x")) << folder;
    const auto after = b->call("snapshot");
    ASSERT_TRUE(after);
    EXPECT_EQ(velmoranth_e2e::read_snapshot(*after).history.size(),
              velmoranth_e2e::read_snapshot(*before).history.size());
  });

  velmoranth_e2e::expect_clean_exit(*a, "A");
  velmoranth_e2e::expect_clean_exit(*b, "B");
}

}  // namespace
