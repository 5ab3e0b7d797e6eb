#pragma once

// What the updater tests share: a loopback server for feeds and packages, a scratch data folder, a minisign
// key pair, settings pointing at all three, and stand-ins for the installer, the history flush, the exit and
// the event bus that record what they were given.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "updater/loopback_http_server.hpp"
#include "updater/minisign_tool.hpp"
#include "updater/updater_settings.hpp"
#include "util/json.hpp"

namespace velmoranth_test {

// What the hooks of the settings saw, in order.
struct HookRecord {
  mutable std::mutex mutex;
  std::vector<std::string> steps;  // "open <path>", "flush", "exit <code>"
  std::vector<std::string> opened_bytes;
  std::vector<std::pair<std::string, std::string>> events;  // name, payload
  std::optional<velmoranth_core::util::Error> open_failure;

  std::vector<std::string> copy_steps() const {
    std::lock_guard lock(mutex);
    return steps;
  }
  std::vector<std::pair<std::string, std::string>> copy_events() const {
    std::lock_guard lock(mutex);
    return events;
  }
};

// A feed offering `version` under the "platforms" key `target` (the build's first target name unless
// given), or, without one, as the top-level package.
inline std::string feed_for(const std::string& version, const std::string& url, const std::string& signature,
                            const std::optional<std::string>& notes = "Fixes",
                            const std::optional<std::string>& target = "linux-x86_64-deb") {
  velmoranth_core::util::json::Writer writer;
  writer.begin_object().key("version").string(version);
  if (notes) writer.key("notes").string(*notes);
  writer.key("pub_date").string("2026-05-01T12:00:00Z");
  if (!target) {
    writer.key("url").string(url).key("signature").string(signature);
    return writer.end_object().take();
  }
  writer.key("platforms").begin_object().key(*target).begin_object();
  writer.key("url").string(url).key("signature").string(signature).end_object().end_object();
  return writer.end_object().take();
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : keys(scratch.path(), "release") {}

  void SetUp() override { ASSERT_TRUE(keys.created()) << "minisign could not make a key pair"; }

  std::filesystem::path data_dir() const { return scratch.path() / "data"; }
  std::filesystem::path updates_dir() const { return data_dir() / "updates"; }

  // Settings against the loopback server, with recording hooks.
  velmoranth_desktop_lib::updater::UpdaterSettings settings() {
    velmoranth_desktop_lib::updater::UpdaterSettings settings;
    settings.endpoints = {server.url("/feed")};
    settings.pubkey = keys.pubkey_base64();
    settings.current_version = "0.1.0";
    settings.target = {"linux", "x86_64", "deb"};
    settings.data_dir = data_dir();
    settings.open_package = [this](const std::filesystem::path& path) -> velmoranth_core::util::Status {
      std::lock_guard lock(hooks.mutex);
      hooks.steps.push_back("open " + path.string());
      hooks.opened_bytes.push_back(read_file_bytes(path));
      if (hooks.open_failure) return *hooks.open_failure;
      return {};
    };
    settings.flush_history = [this] {
      std::lock_guard lock(hooks.mutex);
      hooks.steps.push_back("flush");
    };
    settings.exit_process = [this](int code) {
      std::lock_guard lock(hooks.mutex);
      hooks.steps.push_back("exit " + std::to_string(code));
    };
    return settings;
  }

  // Records every event; a held package piece is released once the event for the piece before it arrived.
  void record_event(std::string_view name, std::string_view payload) {
    {
      std::lock_guard lock(hooks.mutex);
      hooks.events.emplace_back(name, payload);
    }
    server.release();
  }

  // The feed's signature text for a release as it is signed: the trusted comment names the version and the
  // target.
  std::string sign_release(std::string_view package, const std::string& version,
                           const std::string& target = "linux-x86_64-deb", bool legacy = false) const {
    return keys.sign(package, legacy, "velmoranth " + version + " " + target);
  }

  // Serves `package` at `path` and a feed for `version` pointing at it, signed by the test key.
  void serve_release(const std::string& version, const std::string& package,
                     const std::string& path = "/pkg/velmoranth_0.2.0_amd64.deb") {
    server.serve(path, ScriptedResponse::ok(package));
    server.serve("/feed",
                 ScriptedResponse::ok(feed_for(version, server.url(path), sign_release(package, version)),
                                      "application/json"));
  }

  ScratchFolder scratch;
  MinisignKeyPair keys;
  LoopbackHttpServer server;
  HookRecord hooks;
};

}  // namespace velmoranth_test
