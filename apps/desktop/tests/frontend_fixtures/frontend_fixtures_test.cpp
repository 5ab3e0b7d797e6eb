/*
 * Regenerates the fixtures in memory and holds them against the committed folder in both
 * directions: each generated file must match byte for byte, and no other file may lie there. A
 * second pass parses the JSON ones. Neither test writes to disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "frontend_fixtures.hpp"
#include "util/json.hpp"

namespace {

namespace fixtures = velmoranth_desktop_lib::frontend_fixtures;

const std::filesystem::path committed = VELMORANTH_FRONTEND_FIXTURES_DIR;

// A path that cannot be opened gives an empty vector, so a fixture that was never committed fails
// as a difference in content.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The front end's tests read these files; they must be what the serializers write today.
TEST(FrontendFixtures, CommittedFilesMatchTheSerializers) {
  std::set<std::filesystem::path> expected;
  for (const auto& file : fixtures::fixture_files()) {
    expected.insert(committed / file.name);
    EXPECT_EQ(read_file(committed / file.name), file.bytes)
        << file.name << " differs from the serializers' output: run scripts/update-frontend-fixtures";
  }
  // Catches what the loop above cannot: a file left behind after its fixture was renamed or
  // dropped.
  for (const auto& found : std::filesystem::recursive_directory_iterator(committed)) {
    if (found.is_regular_file()) {
      EXPECT_TRUE(expected.contains(found.path()))
          << found.path() << " is not written by the fixture writer: run scripts/update-frontend-fixtures";
    }
  }
}

TEST(FrontendFixtures, EveryJsonFileParsesAndSnapshotsCarryHistoryOnlyWhereExpected) {
  for (const auto& file : fixtures::fixture_files()) {
    if (!file.name.ends_with(".json")) continue;
    const std::string bytes(file.bytes.begin(), file.bytes.end());
    const auto parsed = velmoranth_core::util::json::parse(bytes);
    ASSERT_TRUE(parsed) << file.name;
    if (!file.name.starts_with("snapshot-")) continue;
    const bool has_history = parsed->find("history").has_value();
    // snapshot-event.json must lack the history key; a snapshot under another name must have it.
    EXPECT_EQ(has_history, file.name != "snapshot-event.json") << file.name;
  }
}

}  // namespace
