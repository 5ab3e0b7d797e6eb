#pragma once

// The configuration of one installation: this device's id, the user's settings and the paired devices, with
// their JSON form in "config.json". Fields are declared in the order their keys are written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/state_file.hpp"
#include "util/json.hpp"

namespace velmoranth_core::store {

// An application as the user sees it: `id` is its program's file name in lower case, `name` the file name as
// spelled without a final ".exe" (apps/app_ref.hpp makes both).
struct AppRef {
  std::string id;
  std::string name;

  bool operator==(const AppRef&) const = default;
};

// The user's settings. The member initialisers are the defaults: a missing key, a missing `settings` object
// and a configuration that could not be loaded all give them.
struct Settings {
  std::string deviceName;
  bool autoSend = true;
  bool autoReceive = true;
  bool syncImages = true;
  bool syncFiles = true;
  std::uint64_t maxAutoFileMb = 100;
  std::uint64_t historyLimit = 200;
  bool expireSensitive = true;
  std::vector<AppRef> excludedApps;
  std::string quickShortcut;
  bool quickAutoPaste = true;
  bool onboarded = false;
  bool cleanLinks = true;
  std::string theme = "system";

  bool operator==(const Settings&) const = default;
};

struct PairedPeer {
  std::string id;
  std::string name;
  std::string platform;
  // The session key in standard base64; in the file an empty text while the credential store holds it.
  std::string key;
  std::optional<std::string> lastIp;
  std::uint16_t lastPort = 0;
  std::int64_t pairedAt = 0;
  bool autoSend = true;
  std::int64_t historySyncedMs = 0;

  bool operator==(const PairedPeer&) const = default;
};

struct Config {
  std::string deviceId;
  Settings settings;
  std::vector<PairedPeer> peers;

  bool operator==(const Config&) const = default;
};

inline constexpr std::uint64_t min_history_limit = 20;
inline constexpr std::uint64_t max_history_limit = 1000;

// The settings object and an application list as the configuration file and the snapshot both write them,
// every key always, in declared order.
void write_settings(util::json::Writer& out, const Settings& settings);
void write_app_refs(util::json::Writer& out, std::span<const AppRef> apps);

// Pretty JSON with every key, `lastIp` as null when absent.
std::string config_json(const Config& config);

util::Result<Settings> decode_settings(const util::json::Value& value);
util::Result<Config> decode_config(const util::json::Value& value);
// One JSON value holding a configuration, white space around it allowed.
util::Result<Config> parse_config(std::string_view bytes);

// Writes the configuration to `path` through "<name>.json.tmp"; the JSON or I/O error comes back as it is.
util::Status write_config_file(const std::filesystem::path& path, const Config& config);

struct LoadedConfig {
  Config config;
  StateFileLoad load;
};

// "config.json" of the data folder, or the default configuration when it is missing or unusable (an unusable
// file is moved aside to a free "config.json.bad" name with a warning).
LoadedConfig load_config(const std::filesystem::path& data_dir);

// The start-up rules for a loaded configuration: an empty device id becomes `new_device_id()` (and then the
// onboarding mark stays as read), else a configuration with peers counts as onboarded; a blank device name
// becomes `default_device_name`; the history limit is clamped into 20..1000.
void normalise_config(Config& config, std::string_view default_device_name,
                      const std::function<std::string()>& new_device_id);

}  // namespace velmoranth_core::store
