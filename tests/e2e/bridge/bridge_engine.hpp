#pragma once

// The one engine a bridge serves: started from the flags with the real network and, when asked, the real
// discovery, and handed to the command table's context.

#include <memory>

#include "apps/window_system.hpp"
#include "bridge/bridge_options.hpp"
#include "bridge/bridge_output.hpp"
#include "clipboard/clipboard_backend.hpp"
#include "engine/engine.hpp"
#include "platform/fake/credential_store.hpp"
#include "runtime/runtime.hpp"
#include "util/result.hpp"

namespace velmoranth_e2e {

// What the bridge made around its engine; kept for the life of the process.
struct BridgeEngine {
  std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> clipboard;
  std::shared_ptr<velmoranth_core::apps::WindowSystem> windows;
  std::unique_ptr<velmoranth_core::platform::fake::FakeCredentialStore> credentials;
  std::optional<velmoranth_core::engine::Engine> engine;
};

velmoranth_core::util::Result<std::unique_ptr<BridgeEngine>> start_bridge_engine(
    velmoranth_core::runtime::Runtime& runtime, const BridgeOptions& options, std::shared_ptr<LineOutput> output);

}  // namespace velmoranth_e2e
