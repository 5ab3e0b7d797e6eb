#pragma once

#include <string>

namespace velmoranth_core::engine {

class Engine;

// The id a received clip's history entry and files take: the clip's own, unless an entry of the history
// already has it or the files of one that left still wait for deletion, in which case a fresh one, so that a
// clip cannot replace an earlier entry or its files by reusing its id. Takes the engine lock.
std::string local_entry_id(const Engine& engine, std::string clip_id);

}  // namespace velmoranth_core::engine
