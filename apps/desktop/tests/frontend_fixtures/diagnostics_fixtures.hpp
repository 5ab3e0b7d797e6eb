#pragma once

// Connection reports for the front end's diagnostics tests, in the reply form of the diagnostics command.

#include <string>

namespace velmoranth_desktop_lib::frontend_fixtures {

// Four paired devices: one reached with entries waiting and a stale send error, one without an address, one
// with a long unbroken probe error and a name in markup, one on another network; hints of both problem levels.
std::string diagnostics_peers_json();

// No interface address, a silent listener, discovery off and nothing paired: only problem hints.
std::string diagnostics_offline_json();

// All clear with nothing paired: the single "ok" hint.
std::string diagnostics_clear_json();

}  // namespace velmoranth_desktop_lib::frontend_fixtures
