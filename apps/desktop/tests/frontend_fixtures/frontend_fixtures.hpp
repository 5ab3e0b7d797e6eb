#pragma once

// The files the web front end's tests read: snapshots written by the program's own serializer around one
// instant (which the tests install as the page clock) and the thumbnail they show. The tests edit parsed
// copies of these; they never make up a snapshot's shape of their own.

#include <cstdint>
#include <string>
#include <vector>

namespace velmoranth_desktop_lib::frontend_fixtures {

// 2026-03-14 15:07:00 in Seoul, a Saturday afternoon.
inline constexpr std::int64_t fixture_now_ms = 1'773'468'420'000;

struct FixtureFile {
  std::string name;  // relative to the fixtures folder, "/" separated
  std::vector<std::uint8_t> bytes;
};

// Every fixture file, in a fixed order.
std::vector<FixtureFile> fixture_files();

}  // namespace velmoranth_desktop_lib::frontend_fixtures
