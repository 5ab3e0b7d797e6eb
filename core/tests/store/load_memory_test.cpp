#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "store/config.hpp"
#include "store/history.hpp"
#include "store/outbox.hpp"
#include "store/received_clips.hpp"
#include "support/allocation_counter.hpp"
#include "support/file_bytes.hpp"
#include "support/large_documents.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core;

namespace {

// 16 MiB, the largest frame a peer may send: state files are outside input just the same.
constexpr std::size_t file_size = 16'777'216;

struct Loader {
  std::string_view file;
  std::string_view head;                                    // an object of this file's, open for more members
  std::string_view after;                                   // what closes the file around it
  std::function<bool(const std::filesystem::path&)> loads;  // true when the record came through
};

const Loader loaders[] = {
    {"config.json", R"({"deviceId":"d",)", "",
     [](const std::filesystem::path& dir) { return store::load_config(dir).config.deviceId == "d"; }},
    {"history.json", R"([{"id":"a","kind":"text","ts":0,)", "]",
     [](const std::filesystem::path& dir) { return store::load_history(dir, 20).kept.size() == 1; }},
    {"outbox.json", R"({"p":[{"entryId":"e","ts":0,)", "]}",
     [](const std::filesystem::path& dir) { return store::load_outbox(dir).outbox.at("p").size() == 1; }},
    {"received_clips.json", R"([{"peerId":"p","clipId":"c","ts":0,)", "]",
     [](const std::filesystem::path& dir) { return store::load_received_clips(dir).clips.size() == 1; }},
};

}  // namespace

// The file's bytes are read whole; reading the records from them adds next to nothing however the skipped
// members are shaped.
TEST(LoadMemory, StateFilesCostAtMostThreeTimesTheirSize) {
  for (std::size_t index = 0; index < std::size(loaders); ++index) {
    const auto& loader = loaders[index];
    for (const auto& filling : velmoranth_test::fillings_for(index)) {
      velmoranth_test::ScratchFolder folder;
      const std::string bytes = velmoranth_test::filled(loader.head, filling, loader.after, file_size);
      velmoranth_test::write_file_bytes(folder.path() / loader.file, bytes);
      // The cap makes a decoder that builds what it skips fail at once instead of taking gigabytes.
      const velmoranth_test::AllocationCounter counter(4 * bytes.size());
      const bool loaded = loader.loads(folder.path());
      const std::uint64_t peak = counter.peak();
      EXPECT_FALSE(counter.refused());
      EXPECT_TRUE(loaded) << loader.file << ", " << filling.name;
      EXPECT_LE(peak, 3 * bytes.size())
          << loader.file << ", " << filling.name << ": peak " << peak << " bytes for " << bytes.size();
    }
  }
}
