/*
 * Joins the peer id and the resume key into one string, which is looked up in or appended to a
 * deque that the engine shares.
 */
#include "engine/receiving/transfer_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <string>

#include "engine/engine.hpp"

namespace velmoranth_core::engine {

namespace {

std::string transfer_key(std::string_view peer_id, std::string_view resume_key) {
  return fmt::format("{}/{}", peer_id, resume_key);
}

}  // namespace

bool has_transfer_key(const Engine& engine, std::string_view peer_id, std::string_view resume_key) {
  const std::string key = transfer_key(peer_id, resume_key);
  return engine->transferKeys.with(
      [&](const std::deque<std::string>& keys) { return std::ranges::find(keys, key) != keys.end(); });
}

void remember_transfer_key(const Engine& engine, std::string_view peer_id, std::string_view resume_key) {
  std::string key = transfer_key(peer_id, resume_key);
  engine->transferKeys.with([&](std::deque<std::string>& keys) {
    // A key remembered twice takes two places; when the older copy is dropped from the front, a
    // lookup still finds the newer one.
    keys.push_back(std::move(key));
    while (keys.size() > max_transfer_keys) keys.pop_front();
  });
}

}  // namespace velmoranth_core::engine
