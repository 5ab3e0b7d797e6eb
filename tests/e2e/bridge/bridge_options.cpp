/*
 * Turns the bridge's command-line arguments into its options. Parsing starts from defaults suited
 * to a test run and walks the arguments once, looking each one up first among the switches that
 * stand alone and then among the flags that take a value. Each table entry checks its text and
 * writes the result into the shared options. The first failure ends the parse with an InvalidInput
 * error; the checks that need the whole command line come after the walk.
 */
#include "bridge/bridge_options.hpp"

#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "short_limits.hpp"
#include "util/error.hpp"

namespace velmoranth_e2e {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

namespace {

// Gives refused values one form of message, such as "--tcp-port 80x: expected a port 0-65535".
Error bad_flag(std::string_view flag, std::string_view value, std::string_view expected) {
  return Error(ErrorKind::InvalidInput, fmt::format("{} {}: expected {}", flag, value, expected));
}

Result<std::uint16_t> port_value(std::string_view flag, const std::string& value) {
  std::uint16_t port = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), port);
  // The whole text must be the number. "80x" leaves the end before the x, "70000" does not fit 16
  // bits, and a sign or leading space is not accepted, so all of these are refused.
  if (failure != std::errc() || end != value.data() + value.size() || value.empty())
    return bad_flag(flag, value, "a port 0-65535");
  return port;
}

// Just the two exact words are accepted; "On", "true" and "1" are errors.
Result<bool> on_off(std::string_view flag, const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return bad_flag(flag, value, "on or off");
}

using Apply = std::function<Status(BridgeOptions&, const std::string&)>;

// Built on the first call and shared afterwards. To add a flag that takes a value, add a row here;
// the parser needs no change, because it passes the value to the row and returns whatever error
// comes back.
const std::map<std::string, Apply, std::less<>>& flag_table() {
  static const std::map<std::string, Apply, std::less<>> table{
      {"--data",
       [](BridgeOptions& options, const std::string& value) -> Status {
         options.engine.dataDir = value;
         return {};
       }},
      {"--downloads",
       [](BridgeOptions& options, const std::string& value) -> Status {
         options.engine.downloadDirOverride = value;
         return {};
       }},
      {"--listen",
       [](BridgeOptions& options, const std::string& value) -> Status {
         std::error_code failure;
         // The error_code overload reports a bad address without throwing. It reads numeric IPv4
         // or IPv6 text and looks up no names, so "localhost" is refused.
         const auto address = asio::ip::make_address(value, failure);
         if (failure) return bad_flag("--listen", value, "an IP address");
         options.engine.listenAddress = address;
         return {};
       }},
      {"--tcp-port",
       [](BridgeOptions& options, const std::string& value) -> Status {
         VM_TRY(options.engine.tcpPort, port_value("--tcp-port", value));
         return {};
       }},
      {"--beacon-port",
       [](BridgeOptions& options, const std::string& value) -> Status {
         VM_TRY(options.engine.beaconPort, port_value("--beacon-port", value));
         return {};
       }},
      {"--name",
       [](BridgeOptions& options, const std::string& value) -> Status {
         options.engine.defaultDeviceName = value;
         return {};
       }},
      {"--platform",
       [](BridgeOptions& options, const std::string& value) -> Status {
         options.engine.platform = value;
         return {};
       }},
      {"--discovery",
       [](BridgeOptions& options, const std::string& value) -> Status {
         // One source alone shows that it finds the other device by itself.
         if (value == "beacons" || value == "mdns") {
           // Both fields are set each time, so the named source is on and the other off, even
           // after an earlier --discovery. "mdns" gives beacons off and mDNS on.
           options.engine.beaconEnabled = value == "beacons";
           options.engine.mdnsEnabled = value == "mdns";
           return {};
         }
         VM_TRY(const bool on, on_off("--discovery", value));
         options.engine.beaconEnabled = on;
         options.engine.mdnsEnabled = on;
         return {};
       }},
      {"--chunk-delay-ms",
       [](BridgeOptions& options, const std::string& value) -> Status {
         std::uint32_t delay = 0;
         const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), delay);
         // As with ports, the whole text must be digits: "250" becomes 250 milliseconds, while
         // "1.5", "-5" and a number past 32 bits are refused.
         if (failure != std::errc() || end != value.data() + value.size() || value.empty())
           return bad_flag("--chunk-delay-ms", value, "a number of milliseconds");
         options.engine.chunkDelay = std::chrono::milliseconds(delay);
         return {};
       }},
      {"--clipboard",
       [](BridgeOptions& options, const std::string& value) -> Status {
         if (value == "in-process") {
           options.clipboard = ClipboardMode::InProcess;
         } else if (value == "x11") {
           options.clipboard = ClipboardMode::X11;
         } else {
           return bad_flag("--clipboard", value, "in-process or x11");
         }
         return {};
       }},
      {"--display",
       [](BridgeOptions& options, const std::string& value) -> Status {
         options.display = value;
         return {};
       }},
  };
  return table;
}

// The values that hold when a flag is absent. They keep a run to itself: it listens on loopback
// and both discovery sources are off until a flag changes that.
BridgeOptions default_options() {
  BridgeOptions options;
  options.engine.platform = "windows";
  options.engine.defaultDeviceName = "Bridge";
  options.engine.tcpPort = 0;
  options.engine.listenAddress = asio::ip::address_v4::loopback();
  // Keys stay in the data folder: a test run must not reach the user's credential store.
  options.engine.credentialStoreEnabled = false;
  options.engine.beaconEnabled = false;
  options.engine.mdnsEnabled = false;
  return options;
}

// Flags that take no value.
const std::map<std::string, std::function<void(BridgeOptions&)>, std::less<>>& switch_table() {
  static const std::map<std::string, std::function<void(BridgeOptions&)>, std::less<>> table{
      {"--short-limits", [](BridgeOptions& options) { options.engine.limits = short_limits(); }},
  };
  // A name found here never takes the argument after it, so a flag with a value belongs in
  // flag_table() instead.
  return table;
}

}  // namespace

// A repeated flag is applied again, so the last one wins: "--tcp-port 5000 --tcp-port 6000" leaves
// 6000.
Result<BridgeOptions> parse_bridge_options(const std::vector<std::string>& arguments) {
  BridgeOptions options = default_options();
  for (std::size_t at = 0; at < arguments.size();) {
    const std::string& flag = arguments[at];
    // Switches are tried first and move on by one argument, where a flag with its value moves on
    // by two.
    if (const auto found = switch_table().find(flag); found != switch_table().end()) {
      found->second(options);
      at += 1;
      continue;
    }
    const auto found = flag_table().find(flag);
    if (found == flag_table().end())
      return Error(ErrorKind::InvalidInput, fmt::format("unknown flag {}", flag));
    // Checked before the value is read, since at + 1 would lie past the end when the flag is the
    // last argument.
    if (at + 1 == arguments.size())
      return Error(ErrorKind::InvalidInput, fmt::format("{} needs a value", flag));
    // The next argument is taken as the value whatever it looks like: "--name --data" sets the
    // name to "--data".
    VM_TRY_STATUS(found->second(options, arguments[at + 1]));
    at += 2;
  }
  // The data folder has no default. An empty value given to --data is refused the same way as a
  // missing flag.
  if (options.engine.dataDir.empty()) return Error(ErrorKind::InvalidInput, "--data is required");
  // Done after the walk so that --data and --downloads may come in either order. With "--data
  // run/a" and no --downloads, the folder is run/a/downloads.
  if (!options.engine.downloadDirOverride) options.engine.downloadDirOverride = options.engine.dataDir / "downloads";
  return options;
}

}  // namespace velmoranth_e2e
