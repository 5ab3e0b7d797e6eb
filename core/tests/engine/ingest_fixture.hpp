#pragma once

// An engine with four paired peers for the ingestion tests: "auto" (automatic sending on, online),
// "manual" (automatic sending off, online), "phone" (an online "ios" device) and "away" (automatic sending
// on, not seen lately). What each got of an entry is read back as a send, an outbox item or nothing.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "send_fixture.hpp"
#include "store/history.hpp"

namespace velmoranth_test {

enum class PeerGot { Nothing, Send, Queued };

inline const char* peer_got_text(PeerGot got) {
  switch (got) {
    case PeerGot::Send: return "send";
    case PeerGot::Queued: return "queued";
    default: return "nothing";
  }
}

inline std::vector<velmoranth_core::store::PairedPeer> ingestion_peers() {
  auto manual = reachable_peer("manual", "Tower");
  manual.autoSend = false;
  return {reachable_peer("auto", "Laptop"), manual, reachable_peer("phone", "Phone", "ios"),
          reachable_peer("away", "Old laptop")};
}

class IngestFixture : public SendFixture {
 public:
  using Settings = velmoranth_core::store::Settings;
  using HistoryEntry = velmoranth_core::store::HistoryEntry;

  explicit IngestFixture(const std::function<void(velmoranth_core::engine::EngineConfig&)>& adjust = {})
      : SendFixture(ingestion_peers(), {}, adjust) {
    for (const char* id : {"auto", "manual", "phone"}) seen(id, std::chrono::seconds(1));
    change_settings([](Settings& settings) { settings.deviceName = "Study PC"; });
  }

  void change_settings(const std::function<void(Settings&)>& change) {
    engine->with_state([&](EngineState& state) { change(state.config.settings); });
  }

  std::vector<HistoryEntry> history() const {
    return engine->with_state([](const EngineState& state) { return state.history; });
  }

  const std::filesystem::path& media() const { return (*engine)->mediaDir; }

  // What each peer got of the entry with this id, once the sends started have run.
  std::map<std::string, PeerGot> outcome(const std::string& entry_id) {
    static_cast<void>(settle());
    std::map<std::string, PeerGot> got;
    for (const char* id : {"auto", "manual", "phone", "away"}) got[id] = PeerGot::Nothing;
    for (const auto& send : network->sends()) {
      if (send.entry.id == entry_id) got[send.target.peer.id] = PeerGot::Send;
    }
    for (auto& [id, what] : got) {
      const auto items = queued(id);
      if (items && std::ranges::find(*items, entry_id) != items->end()) what = PeerGot::Queued;
    }
    return got;
  }
};

inline std::map<std::string, PeerGot> peers_got(PeerGot auto_peer, PeerGot manual, PeerGot phone,
                                                PeerGot away) {
  return {{"auto", auto_peer}, {"manual", manual}, {"phone", phone}, {"away", away}};
}

inline std::string describe(const std::map<std::string, PeerGot>& got) {
  std::string text;
  for (const auto& [id, what] : got) text += id + ": " + peer_got_text(what) + "; ";
  return text;
}

}  // namespace velmoranth_test
