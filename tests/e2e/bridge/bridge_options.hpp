#pragma once

// The bridge's flags, all parsed here. A flag is "--name value", a switch a bare "--name"; every flag has a
// default, so a bare start serves a fresh engine on 127.0.0.1 with a system-chosen port, discovery off and
// the in-process clipboard.

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_config.hpp"
#include "util/result.hpp"

namespace velmoranth_e2e {

enum class ClipboardMode {
  // A clipboard inside this process, shared with nobody.
  InProcess,
  // The X11 clipboard of `display`.
  X11,
};

struct BridgeOptions {
  // The engine's own values; the handles (clipboard, sink, network, discovery) are made from the rest.
  velmoranth_core::engine::EngineOptions engine;
  ClipboardMode clipboard = ClipboardMode::InProcess;
  std::optional<std::string> display;
};

// The options of `arguments` (the program path not included). Flags:
//   --data DIR            data folder (required)
//   --downloads DIR       where received files go (default: "downloads" in the data folder)
//   --listen ADDRESS      listen address (default 127.0.0.1)
//   --tcp-port N          TCP port (default 0: chosen by the system)
//   --beacon-port N       UDP beacon port (default 42900)
//   --name TEXT           device name of a fresh data folder (default "Bridge")
//   --platform WORD       platform word (default "windows")
//   --discovery on|off|beacons|mdns
//                         beacons and multicast DNS, or one of them alone (default off)
//   --chunk-delay-ms N    the pause between two file chunks sent (default none)
//   --short-limits        the end-to-end runs' shortened intervals and time limits (short_limits.hpp)
//   --clipboard in-process|x11
//   --display NAME        the X display of the x11 clipboard (default: DISPLAY)
velmoranth_core::util::Result<BridgeOptions> parse_bridge_options(const std::vector<std::string>& arguments);

}  // namespace velmoranth_e2e
