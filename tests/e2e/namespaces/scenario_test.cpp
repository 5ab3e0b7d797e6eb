// The scenario between two processes in two network namespaces once they found each other: pairing,
// copies, a file cut by a crash of the receiver, a cancelled transfer, pins and history sync, unpairing
// (once with B out of reach), hostile frames, and clean exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/raw_exchange.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/net/secure_request.hpp"
#include "engine_net/raw_peer.hpp"
#include "file_digest.hpp"
#include "loopback/raw_frames.hpp"
#include "media/file_names.hpp"
#include "media/png_encode.hpp"
#include "media/rgba_image.hpp"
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
  for (const auto& peer : vm::store::load_config(data_dir).config.peers) {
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

std::string png_base64(std::uint32_t width, std::uint32_t height) {
  vm::media::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  auto png = vm::media::encode_png(image);
  if (!png) throw std::runtime_error(png.error().full());
  return vm::util::base64_encode(std::span<const std::uint8_t>(*png));
}

// A media file the history names: by its own path, or by its name in the media folder.
bool media_file_exists(const fs::path& data_dir, const std::string& named) {
  return fs::is_regular_file(named) || fs::is_regular_file(data_dir / "media" / named);
}

// A member of a JSON object's text, as text (a string's own, any other value's source); empty when absent
// or null.
std::string member(const std::string& object, std::string_view name) {
  const auto parsed = vm::util::json::parse(object);
  if (!parsed) return {};
  const auto found = parsed->find(name);
  if (!found || found->is_null()) return {};
  return found->type() == vm::util::json::Type::String ? found->text() : std::string(found->source());
}

// The answer of "bridge.clipboard" once `match` accepts it.
std::optional<std::string> clipboard_when(BridgeProcess& bridge,
                                          const std::function<bool(const std::string&)>& match) {
  return bridge.poll("bridge.clipboard",
                     [&](const std::string& clip) { return clip != "null" && match(clip); });
}

void write_payload(const fs::path& path, std::uint8_t seed) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < (3u << 20); ++i) out.put(static_cast<char>((i * 131 + i / 4099 + seed) & 0xff));
}

// The watcher takes what the clipboard held at its start as present, not as a copy, so a copy made before
// its first look is lost. Distinct texts are copied until one is taken: from then on every copy is.
void wait_for_watcher(BridgeProcess& bridge) {
  for (int attempt = 1; attempt <= 20; ++attempt) {
    const std::string text = "taken once the watcher runs (" + std::to_string(attempt) + ")";
    ASSERT_TRUE(bridge.call("bridge.set_clipboard", R"({"text":)" + json_text(text) + "}"));
    const auto taken = bridge.poll(
        "snapshot",
        [&](const std::string& json) {
          return velmoranth_e2e::read_snapshot(json).text_entry(text) != nullptr;
        },
        std::chrono::seconds(1));
    if (taken) return;
  }
  FAIL() << "the watcher never took a copy";
}

// The error notices a bridge raised after the event count `mark`.
std::vector<std::string> error_notices(const BridgeProcess& bridge, std::size_t mark) {
  std::vector<std::string> found;
  for (auto& payload : bridge.events("notice", mark)) {
    if (payload.find(R"("type":"error")") != std::string::npos) found.push_back(std::move(payload));
  }
  return found;
}

// The clip message of A's send of the file entry `entry_id` at `source`, as A makes it for a peer that
// resumes: the same resume key, under a clip id of its own.
vm::protocol::SecureMsg file_clip(const std::string& entry_id, const fs::path& source,
                                  const std::string& origin) {
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(source));
  const auto modified_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(written.time_since_epoch()).count();
  vm::protocol::ClipMeta clip;
  clip.id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  clip.kind = vm::store::ClipKind::File;
  clip.name = source.filename().string();
  clip.size = fs::file_size(source);
  clip.ts = 1'700'000'000'000;
  clip.origin = origin;
  clip.originName = "Device A";
  clip.originPlatform = "linux";
  clip.resume = vm::engine::net::resume_key(entry_id, clip.size, static_cast<std::uint64_t>(modified_ms));
  return {vm::protocol::SecureMsg::Clip{std::move(clip)}};
}

std::set<fs::path> folder_listing(const fs::path& folder) {
  std::set<fs::path> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
  return names;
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

TEST_F(Scenario, PairCopySendThroughACrashCancelSyncUnpairRefuseHostileFramesAndExitCleanly) {
  auto a = start('a', {.chunkDelayMs = 100});
  auto b = start('b');
  std::string id_a;
  std::string id_b;

  // Copied while A has no peer, so that nothing but a history sync can bring them to B (step 6).
  const std::vector<std::string> earlier_texts = {"copied before pairing, first",
                                                  "copied before pairing, second"};
  if (!step("step 6 (before the pairing): texts copied on A while it has no peer", [&] {
        ASSERT_NO_FATAL_FAILURE(wait_for_watcher(*a));
        for (const auto& text : earlier_texts) {
          ASSERT_TRUE(a->call("bridge.set_clipboard", R"({"text":)" + json_text(text) + "}"));
          // One copy at a time: the watcher takes only what the clipboard holds when it looks.
          ASSERT_TRUE(
              snapshot_when(*a, [&](const SnapshotView& view) { return view.text_entry(text) != nullptr; }))
              << "A never took the copy " << text;
        }
      })) {
    return;
  }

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

  if (!step("step 3: a text, a rich text and an image copied on A reach B once, and nothing comes back", [&] {
        ASSERT_TRUE(a->call("bridge.set_clipboard", R"({"text":"copied in namespace A"})"));
        EXPECT_TRUE(clipboard_when(*b, [](const auto& clip) {
          return member(clip, "kind") == "text" && member(clip, "text") == "copied in namespace A";
        })) << "B's clipboard never held the copy";
        ASSERT_TRUE(snapshot_when(*b, [](const SnapshotView& view) {
          return view.text_entry("copied in namespace A") != nullptr;
        })) << "B's history never held the copy";

        ASSERT_TRUE(a->call("bridge.set_clipboard", R"({"text":"bold words","html":"<b>bold words</b>"})"));
        EXPECT_TRUE(clipboard_when(*b, [](const auto& clip) {
          return member(clip, "kind") == "rich" && member(clip, "html") == "<b>bold words</b>";
        })) << "B's clipboard never held the rich text";
        // A history sync can bring the same words as a plain entry of their own besides the rich one (a
        // synced item is matched by its plain text's hash, the rich entry carries its rich hash).
        const auto rich_entry = [](const SnapshotView& view) -> const velmoranth_e2e::EntryView* {
          const auto found = std::ranges::find_if(
              view.history, [](const auto& entry) { return entry.text == "bold words" && entry.rich; });
          return found == view.history.end() ? nullptr : &*found;
        };
        const auto rich =
            snapshot_when(*b, [&](const SnapshotView& view) { return rich_entry(view) != nullptr; });
        ASSERT_TRUE(rich) << "B's history never held the rich text with its side file";
        EXPECT_TRUE(media_file_exists(data_dir('b'), *rich_entry(*rich)->rich)) << *rich_entry(*rich)->rich;

        ASSERT_TRUE(a->call("bridge.set_clipboard", R"({"png":")" + png_base64(64, 48) + R"("})"));
        EXPECT_TRUE(clipboard_when(*b, [](const auto& clip) { return member(clip, "kind") == "image"; }))
            << "B's clipboard never held the image";
        const auto image = snapshot_when(*b, [](const SnapshotView& view) {
          const auto* entry = view.entry_of_kind("image");
          return entry && entry->thumb;
        });
        ASSERT_TRUE(image) << "B's history never held the image with its thumbnail";
        const auto* entry = image->entry_of_kind("image");
        EXPECT_EQ(entry->width, 64u);
        EXPECT_EQ(entry->height, 48u);
        EXPECT_EQ(entry->sourceId, std::optional<std::string>(id_a));
        EXPECT_TRUE(media_file_exists(data_dir('b'), *entry->thumb)) << *entry->thumb;

        // B's write is no copy of B's: once B's own copy reached A, nothing else from B is there.
        ASSERT_TRUE(b->call("bridge.set_clipboard", R"({"text":"marker from B"})"));
        const auto on_a = snapshot_when(
            *a, [](const SnapshotView& view) { return view.text_entry("marker from B") != nullptr; });
        ASSERT_TRUE(on_a);
        for (const auto& item : on_a->history) {
          if (item.sourceId == id_b) {
            EXPECT_EQ(item.text, std::optional<std::string>("marker from B")) << "B echoed a clip back to A";
          }
        }

        // The first text sent again from A's history within the echo window, then a new copy on A: B's
        // clipboard is written once since the repeat, with the new text.
        const auto before = b->call("bridge.clipboard");
        ASSERT_TRUE(before);
        const std::string counted = member(*before, "sequence");
        ASSERT_FALSE(counted.empty()) << *before;
        const std::uint64_t sequence = std::stoull(counted);
        const std::string repeated = on_a->text_entry("copied in namespace A")->id;
        ASSERT_TRUE(a->call("send_item", R"({"id":)" + json_text(repeated) + "}"));
        ASSERT_TRUE(a->call("bridge.set_clipboard", R"({"text":"copied after the repeat"})"));
        const auto after = clipboard_when(
            *b, [](const auto& clip) { return member(clip, "text") == "copied after the repeat"; });
        ASSERT_TRUE(after) << "B's clipboard never held the text copied after the repeat";
        EXPECT_EQ(member(*after, "sequence"), std::to_string(sequence + 1))
            << "B wrote the repeated text again";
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

  if (!step("step 5: B cancels a running transfer; A's send ends quietly and the same entry is refused", [&] {
        const fs::path source = outside_dir() / "cancelled.bin";
        write_payload(source, 7);
        // The resend that finished step 4 went from the queue, and a queued send leaves the row's last
        // error as it stands: the cut of that step may still show.
        const auto before_a = a->call("snapshot");
        ASSERT_TRUE(before_a);
        const SnapshotView view_before = velmoranth_e2e::read_snapshot(*before_a);
        const auto* row_before = view_before.device(id_b);
        ASSERT_TRUE(row_before);
        const std::optional<std::string> error_before = row_before->lastError;
        const std::size_t mark_a = a->event_count();
        const std::size_t mark = b->event_count();
        ASSERT_TRUE(a->call("send_files", R"({"paths":[)" + json_text(source.string()) + "]}"));
        const auto running = running_transfer(*b, mark);
        ASSERT_TRUE(running) << "B never showed the transfer running";
        ASSERT_TRUE(b->call("cancel_transfer", R"({"id":)" + json_text(*running) + "}"));
        const auto ended = snapshot_when(*a, [](const SnapshotView& view) { return view.transfers.empty(); });
        ASSERT_TRUE(ended) << "A's send never ended";
        const fs::path downloads = data_dir('b') / "downloads";
        ASSERT_TRUE(snapshot_when(*b, [&](const SnapshotView& view) {
          return view.transfers.empty() &&
                 std::ranges::none_of(folder_listing(downloads), [](const fs::path& name) {
                   return name == "cancelled.bin" || name.string().ends_with(vm::media::partial_file_suffix);
                 });
        })) << "B kept the cancelled transfer or its partial file";

        // The same entry again, as A sends it: B knows its resume key as cancelled, so its only reply to the
        // clip message is the refusal; it asks for no chunk and opens no partial file.
        const auto* entry = ended->entry_of_kind("file", "cancelled.bin");
        ASSERT_TRUE(entry) << "A's history has no entry for the file";
        const auto key = vm::util::base64_decode(peer_key(data_dir('b'), id_a));
        ASSERT_TRUE(key && key->size() == 32) << "B's configuration holds no key for A";
        const auto listed = folder_listing(downloads);
        bool closed = false;
        const auto replies =
            raw_replies(*a,
                        velmoranth_e2e::sealed_exchange(
                            id_a, *key, vm::protocol::encode_secure_msg(file_clip(entry->id, source, id_a))),
                        &closed);
        EXPECT_EQ(error_code(replies), "cancelled");
        EXPECT_TRUE(closed) << "B kept the connection open after refusing";
        EXPECT_EQ(folder_listing(downloads), listed) << "the refused send left a partial file";

        // A took the end of its send as a cancellation: no error on B's row, nothing queued again, no notice.
        const auto now_a = a->call("snapshot");
        ASSERT_TRUE(now_a);
        const SnapshotView view_a = velmoranth_e2e::read_snapshot(*now_a);
        const auto* row = view_a.device(id_b);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->lastError, error_before) << "A shows an error for B: " << row->lastError.value_or("");
        // A failure of the connection takes B offline on A, whatever its text.
        for (const auto& payload : a->events("snapshot", mark_a)) {
          const SnapshotView seen = velmoranth_e2e::read_snapshot(payload);
          const auto* shown = seen.device(id_b);
          ASSERT_TRUE(shown && shown->online) << "A took B offline after the cancel";
        }
        EXPECT_EQ(row->pending, 0u) << "A queued the cancelled send again";
        const auto errors = error_notices(*a, mark_a);
        EXPECT_TRUE(errors.empty()) << "A raised an error notice: " << errors.front();
      })) {
    return;
  }

  if (!step("step 6: a pin on A pins B's copy, and A's earlier texts reach B by history sync", [&] {
        const auto synced = snapshot_when(*b, [&](const SnapshotView& view) {
          return std::ranges::all_of(earlier_texts,
                                     [&](const auto& text) { return view.text_entry(text) != nullptr; });
        });
        ASSERT_TRUE(synced) << "A's earlier texts never reached B by history sync";
        for (const auto& text : earlier_texts)
          EXPECT_EQ(synced->text_entry(text)->sourceId, std::optional<std::string>(id_a)) << text;

        const auto on_a = a->call("snapshot");
        ASSERT_TRUE(on_a);
        const SnapshotView view_a = velmoranth_e2e::read_snapshot(*on_a);
        const auto* kept = view_a.text_entry("copied in namespace A");
        ASSERT_TRUE(kept);
        ASSERT_TRUE(a->call("set_pinned", R"({"id":)" + json_text(kept->id) + R"(,"pinned":true})"));
        const auto pinned = snapshot_when(*b, [](const SnapshotView& view) {
          const auto* entry = view.text_entry("copied in namespace A");
          return entry && entry->pinned;
        });
        ASSERT_TRUE(pinned) << "B's copy was not pinned";
        EXPECT_FALSE(pinned->text_entry(earlier_texts.front())->pinned) << "the pin reached another entry";
      })) {
    return;
  }

  if (!step("step 7: A unpairs B, then again while B is unreachable, which B learns at its next send", [&] {
        const auto unpaired = [](const std::string& id) {
          return [id](const SnapshotView& view) {
            const auto* row = view.device(id);
            return !row || !row->paired;
          };
        };
        ASSERT_TRUE(a->call("unpair", R"({"deviceId":)" + json_text(id_b) + "}"));
        EXPECT_TRUE(snapshot_when(*a, unpaired(id_b))) << "A still holds B as paired";
        ASSERT_TRUE(snapshot_when(*b, unpaired(id_a))) << "B still holds A as paired";
        // The configuration file is written just after the change.
        ASSERT_TRUE(snapshot_when(*b, [&](const SnapshotView&) {
          return peer_key(data_dir('b'), id_a).empty();
        })) << "B's configuration still holds A's key";

        pair_bridges(*a, *b, id_a, id_b);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(network->set_second_link(false));
        // A tells B, which cannot hear it; the command ends when the unpair limit runs out.
        ASSERT_TRUE(a->call("unpair", R"({"deviceId":)" + json_text(id_b) + "}"));
        ASSERT_TRUE(snapshot_when(*a, unpaired(id_b))) << "A still holds B as paired";
        ASSERT_TRUE(network->set_second_link(true));
        ASSERT_TRUE(snapshot_when(*b, [&](const SnapshotView& view) {
          const auto* row = view.device(id_a);
          return row && row->paired;
        })) << "B forgot A although A could not tell it";

        ASSERT_TRUE(b->call("bridge.set_clipboard", R"({"text":"sent after A forgot B"})"));
        EXPECT_TRUE(snapshot_when(*b, [&](const SnapshotView& view) {
          const auto* row = view.device(id_a);
          return row && row->lastError == std::optional<std::string>(vm::engine::net::unpaired_by_peer);
        })) << "B does not show that A unpaired it";
        const auto on_a = a->call("snapshot");
        ASSERT_TRUE(on_a);
        EXPECT_FALSE(velmoranth_e2e::read_snapshot(*on_a).text_entry("sent after A forgot B"))
            << "A took a clip from a device it no longer pairs with";
      })) {
    return;
  }

  step("step 8: hostile frames change nothing on B", [&] {
    const auto before = b->call("snapshot");
    const auto clipboard_before = b->call("bridge.clipboard");
    ASSERT_TRUE(before && clipboard_before);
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
    const auto held = [](const std::string& snapshot) {
      const auto view = velmoranth_e2e::read_snapshot(snapshot);
      std::vector<std::string> ids;
      for (const auto& entry : view.history) ids.push_back("entry " + entry.id);
      for (const auto& device : view.devices)
        if (device.paired) ids.push_back("paired " + device.id);
      return ids;
    };
    EXPECT_EQ(held(*after), held(*before)) << "B's history or pairings changed";
    EXPECT_EQ(b->call("bridge.clipboard").value_or(""), *clipboard_before) << "B's clipboard was written";
  });

  velmoranth_e2e::expect_clean_exit(*a, "A");
  velmoranth_e2e::expect_clean_exit(*b, "B");
}

}  // namespace
