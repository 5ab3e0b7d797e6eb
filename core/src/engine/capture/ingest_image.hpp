#pragma once

#include <string>

#include "engine/history/local_entry.hpp"
#include "media/clip_image.hpp"
#include "store/config.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// One ingestion of a local copy: what it was asked and what it copied at its start.
struct ClipIngestion {
  const Engine& engine;
  bool explicitSend = false;
  bool skipApplePeers = false;
  store::Settings settings;
  LocalSourceNames names;
};

// The image form of ingest_clip.
util::Status ingest_image(const ClipIngestion& ingestion, media::ClipImage image, const std::string& hash);

}  // namespace velmoranth_core::engine
