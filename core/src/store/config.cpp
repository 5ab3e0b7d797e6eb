/*
 * Carries a configuration between its structs and JSON text. Reading parses bytes into a JSON
 * value, then decode_config hands the nested objects to decoders that each fill one struct, and a
 * failed step returns its error. Writing runs the other way: config_json passes one Writer through
 * the nested write functions, and write_config_file stores the finished text. Key names are
 * spelled separately in the writer and the decoder of a struct, so a renamed or added field needs
 * both changed. Loading does not apply the start-up rules; normalise_config is a separate step for
 * the caller.
 */
#include "store/config.hpp"

#include <algorithm>

#include "store/state_file.hpp"
#include "util/json_fields.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::store {

namespace json = util::json;

namespace {

util::Result<AppRef> decode_app_ref(const json::Value& value) {
  AppRef app;
  // The flag after each key marks it as required, so an entry without an id or a name is an error
  // rather than an AppRef with empty text.
  VM_TRY_STATUS(json::decode_fields_or_values(value, "struct AppRef",
                                              {
                                                  {"id", true, json::into(app.id, json::as_text)},
                                                  {"name", true, json::into(app.name, json::as_text)},
                                              }));
  return app;
}

util::Result<std::vector<AppRef>> decode_app_refs(const json::Value& value) {
  return json::decode_list(value, decode_app_ref);
}

util::Result<PairedPeer> decode_peer(const json::Value& value) {
  // Starts from the member initialisers, which stay in place for optional keys that are absent: a
  // peer without "autoSend" gets true, one without "lastPort" gets 0.
  PairedPeer peer;
  VM_TRY_STATUS(
      json::decode_fields(value, "struct PairedPeer",
                          {
                              {"id", true, json::into(peer.id, json::as_text)},
                              {"name", true, json::into(peer.name, json::as_text)},
                              {"platform", true, json::into(peer.platform, json::as_text)},
                              {"key", true, json::into(peer.key, json::as_text)},
                              {"lastIp", false, json::into(peer.lastIp, json::as_optional_text)},
                              {"lastPort", false, json::into(peer.lastPort, json::as_u16)},
                              {"pairedAt", false, json::into(peer.pairedAt, json::as_i64)},
                              {"autoSend", false, json::into(peer.autoSend, json::as_bool)},
                              {"historySyncedMs", false, json::into(peer.historySyncedMs, json::as_i64)},
                          }));
  return peer;
}

util::Result<std::vector<PairedPeer>> decode_peers(const json::Value& value) {
  return json::decode_list(value, decode_peer);
}


void write_peer(json::Writer& out, const PairedPeer& peer) {
  out.begin_object();
  out.key("id").string(peer.id);
  out.key("name").string(peer.name);
  out.key("platform").string(peer.platform);
  // Written as it stands: nothing here empties it, so a record whose key is held by the credential
  // store must already carry an empty text.
  out.key("key").string(peer.key);
  out.key("lastIp").optional_string(peer.lastIp);
  // Unlike lastIp, the port has no null form; a peer with no port recorded is written with 0.
  out.key("lastPort").number(peer.lastPort);
  out.key("pairedAt").number(peer.pairedAt);
  out.key("autoSend").boolean(peer.autoSend);
  out.key("historySyncedMs").number(peer.historySyncedMs);
  out.end_object();
}

}  // namespace

void write_app_refs(json::Writer& out, std::span<const AppRef> apps) {
  out.begin_array();
  for (const auto& app : apps) out.begin_object().key("id").string(app.id).key("name").string(app.name).end_object();
  out.end_array();
}

void write_settings(json::Writer& out, const Settings& settings) {
  out.begin_object();
  out.key("deviceName").string(settings.deviceName);
  out.key("autoSend").boolean(settings.autoSend);
  out.key("autoReceive").boolean(settings.autoReceive);
  out.key("syncImages").boolean(settings.syncImages);
  out.key("syncFiles").boolean(settings.syncFiles);
  out.key("maxAutoFileMb").number(settings.maxAutoFileMb);
  out.key("historyLimit").number(settings.historyLimit);
  out.key("expireSensitive").boolean(settings.expireSensitive);
  // The key is left open here and the nested call supplies its value, so nothing may be written
  // between the two.
  out.key("excludedApps");
  write_app_refs(out, settings.excludedApps);
  out.key("quickShortcut").string(settings.quickShortcut);
  out.key("quickAutoPaste").boolean(settings.quickAutoPaste);
  out.key("onboarded").boolean(settings.onboarded);
  out.key("cleanLinks").boolean(settings.cleanLinks);
  out.key("theme").string(settings.theme);
  out.end_object();
}

// No key is required, so an empty object gives the defaults. Ranges are not checked here: a
// "historyLimit" of 5 is decoded as 5 and stays so until normalise_config raises it to 20.
util::Result<Settings> decode_settings(const json::Value& value) {
  Settings settings;
  VM_TRY_STATUS(json::decode_fields_or_values(
      value, "struct Settings",
      {
          {"deviceName", false, json::into(settings.deviceName, json::as_text)},
          {"autoSend", false, json::into(settings.autoSend, json::as_bool)},
          {"autoReceive", false, json::into(settings.autoReceive, json::as_bool)},
          {"syncImages", false, json::into(settings.syncImages, json::as_bool)},
          {"syncFiles", false, json::into(settings.syncFiles, json::as_bool)},
          {"maxAutoFileMb", false, json::into(settings.maxAutoFileMb, json::as_u64)},
          {"historyLimit", false, json::into(settings.historyLimit, json::as_u64)},
          {"expireSensitive", false, json::into(settings.expireSensitive, json::as_bool)},
          {"excludedApps", false, json::into(settings.excludedApps, decode_app_refs)},
          {"quickShortcut", false, json::into(settings.quickShortcut, json::as_text)},
          {"quickAutoPaste", false, json::into(settings.quickAutoPaste, json::as_bool)},
          {"onboarded", false, json::into(settings.onboarded, json::as_bool)},
          {"cleanLinks", false, json::into(settings.cleanLinks, json::as_bool)},
          {"theme", false, json::into(settings.theme, json::as_text)},
      }));
  return settings;
}

// An empty object decodes to a default Config, but a peer inside "peers" must still have its four
// required keys.
util::Result<Config> decode_config(const json::Value& value) {
  Config config;
  VM_TRY_STATUS(json::decode_fields(value, "struct Config",
                                    {
                                        {"deviceId", false, json::into(config.deviceId, json::as_text)},
                                        {"settings", false, json::into(config.settings, decode_settings)},
                                        {"peers", false, json::into(config.peers, decode_peers)},
                                    }));
  return config;
}

util::Result<Config> parse_config(std::string_view bytes) {
  VM_TRY(const json::Value value, json::parse(bytes));
  return decode_config(value);
}

std::string config_json(const Config& config) {
  json::Writer out(json::Style::Pretty);
  out.begin_object();
  out.key("deviceId").string(config.deviceId);
  out.key("settings");
  write_settings(out, config.settings);
  out.key("peers").begin_array();
  for (const auto& peer : config.peers) write_peer(out, peer);
  out.end_array();
  out.end_object();
  return out.take();
}

util::Status write_config_file(const std::filesystem::path& path, const Config& config) {
  return write_state_file(path, config_json(config));
}

LoadedConfig load_config(const std::filesystem::path& data_dir) {
  LoadedRecord<Config> loaded = load_json<Config>(data_dir / "config.json", decode_config);
  // With no record the defaults take its place, and their empty deviceId makes a following
  // normalise_config create an id and leave onboarded false, as on a first run.
  return LoadedConfig{.config = std::move(loaded.record).value_or(Config{}), .load = std::move(loaded.load)};
}

// Changes the configuration in place, and repeating it can matter: with an empty id and some
// peers, the first call creates the id and leaves onboarded alone, while a second finds the id
// present and sets onboarded.
void normalise_config(Config& config, std::string_view default_device_name,
                      const std::function<std::string()>& new_device_id) {
  if (config.deviceId.empty()) {
    config.deviceId = new_device_id();
  } else if (!config.peers.empty()) {
    // A device that already has pairings has been through the first run.
    config.settings.onboarded = true;
  }
  // Trimming serves the test alone: a name of spaces is replaced, while a name with spaces around
  // it is kept as typed.
  if (util::trim_white_space(config.settings.deviceName).empty()) {
    config.settings.deviceName = std::string(default_device_name);
  }
  // A stored 5 becomes 20, 5000 becomes 1000 and 200 stays. The limits share the field's type
  // because std::clamp takes its three arguments as one type.
  config.settings.historyLimit =
      std::clamp(config.settings.historyLimit, min_history_limit, max_history_limit);
}

}  // namespace velmoranth_core::store
