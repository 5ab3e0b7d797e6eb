#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/receiving/partial_file.hpp"
#include "send_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::SendFixture;
using vm::engine::partial_file_path;

// The expected names were worked out apart from this code: the first 32 hexadecimal digits of the SHA-256 of
// sender, a zero byte, resume key, a zero byte and the size as 8 bytes, most significant first.
TEST(PartialFilePath, NamesTheFileAfterSenderKeyAndSize) {
  SendFixture f({});
  const vm::engine::Engine& engine = *f.engine;
  struct Case {
    const char* sender;
    const char* key;
    std::uint64_t size;
    const char* name;
  };
  const Case cases[] = {
      {"peer-1", "entry-1-600000", 600000, "bf5563d938f6512a89f7cb835a5ceb05"},
      {"peer-1", "entry-1-600000", 0x0102030405060708, "2133b16c702b73b08e94afe125864022"},
      {"peer-2", "entry-1-600000", 600000, "2f56d85edf6f4363288c911900c935ec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(partial_file_path(engine, c.sender, c.key, c.size, true),
              engine->mediaDir / (std::string(c.name) + ".vmpart"));
    EXPECT_EQ(partial_file_path(engine, c.sender, c.key, c.size, false),
              engine->downloadDir / ("." + std::string(c.name) + ".vmpart"));
  }
}

TEST(PartialFilePath, KeepsWhatTheSenderChoseOutOfThePath) {
  SendFixture f({});
  const vm::engine::Engine& engine = *f.engine;
  const auto path = partial_file_path(engine, "../../peer", "../../../etc/passwd", 1, false);
  EXPECT_EQ(path.parent_path(), engine->downloadDir);
  EXPECT_EQ(path.filename().string().size(), 1 + 32 + std::string(".vmpart").size());
}

}  // namespace
