#pragma once

// What every new entry made on this device starts from.

#include <string>

#include "store/clip_kind.hpp"
#include "store/config.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;

// A copy of the settings as they are now; one copy decides every step of one ingestion.
store::Settings current_settings(const Engine& engine);

// This device as the source of a new entry.
struct LocalSourceNames {
  std::string deviceName;
  std::string platform;
};

// The device name of the settings and the platform of the start record, copied together.
LocalSourceNames local_source_names(const Engine& engine);

// A new entry of `kind`: a fresh id, stamped now on the wall clock, with this device as its source and no
// source device id; every optional field absent, size 0, no flag set.
store::HistoryEntry new_local_entry(const Engine& engine, store::ClipKind kind, std::string hash,
                                    const LocalSourceNames& names);

}  // namespace velmoranth_core::engine
