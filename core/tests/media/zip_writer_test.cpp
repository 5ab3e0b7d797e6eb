#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/zip_writer.hpp"
#include "support/allocation_counter.hpp"
#include "support/scratch_folder.hpp"
#include "support/zip_reading.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmoranth_core::media;
using velmoranth_test::AllocationCounter;
using velmoranth_test::read_zip_with_python;
using velmoranth_test::ScratchFolder;
using velmoranth_test::unzip_tests_clean;

ZipWriter started(const fs::path& path, const ArchiveLimits& limits = {}) {
  auto file = NewFile::create(path);
  EXPECT_TRUE(file) << file.error().full();
  auto writer = ZipWriter::start(std::move(file).value(), limits);
  EXPECT_TRUE(writer) << writer.error().full();
  return std::move(writer).value();
}

void expect_too_large(const velmoranth_core::util::Status& status, const std::string& cause) {
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outer(), folder_too_large_message);
  EXPECT_EQ(status.error().full(), std::string(folder_too_large_message) + ": " + cause);
}

std::vector<std::uint8_t> bytes_of(std::size_t count, std::uint8_t fill = 'x') {
  return std::vector<std::uint8_t>(count, fill);
}

// Without ZIP64 the end record counts entries in 16 bits: 65,535 is the most that readers still take.
TEST(ZipWriter, Takes65535EntriesAndRefusesTheNext) {
  ScratchFolder scratch;
  const fs::path path = scratch.path() / "many.zip";
  ZipWriter zip = started(path);
  for (int i = 0; i < 65'535; ++i) ASSERT_TRUE(zip.add_folder(fmt::format("d{:05}/", i)));
  expect_too_large(zip.add_folder("one-more/"), "more than 65535 entries");
  expect_too_large(zip.begin_file("one-more"), "more than 65535 entries");
  ASSERT_TRUE(zip.finish());

  EXPECT_TRUE(unzip_tests_clean(path));
  const auto read = read_zip_with_python(path);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->size(), 65'535u);
  EXPECT_EQ(read->back().name, "d65534/");
}

// A compressor is a quarter of a megabyte in blocks of 64 KiB; one made per file would churn the heap for
// every small file of a folder. The archive's entries still read back whole, each with its own CRC.
TEST(ZipWriter, OneCompressorServesEveryFileOfTheArchive) {
  ScratchFolder scratch;
  const fs::path path = scratch.path() / "files.zip";
  constexpr int files = 300;
  {
    AllocationCounter counter;
    ZipWriter zip = started(path);
    for (int i = 0; i < files; ++i) {
      ASSERT_TRUE(zip.begin_file(fmt::format("notes/{:03}.txt", i)));
      const std::string text = fmt::format("line {} of a note that repeats itself\n", i);
      std::vector<std::uint8_t> content;
      for (int line = 0; line < (i % 7) * 40; ++line) content.insert(content.end(), text.begin(), text.end());
      ASSERT_TRUE(zip.write(content));
      ASSERT_TRUE(zip.end_file());
    }
    ASSERT_TRUE(zip.finish());
    EXPECT_LE(counter.large_allocations(), 8u);
  }
  EXPECT_TRUE(unzip_tests_clean(path));
  const auto read = read_zip_with_python(path);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->size(), static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    const auto& entry = (*read)[static_cast<std::size_t>(i)];
    EXPECT_EQ(entry.method, 8u) << entry.name;
    const std::size_t line_size = fmt::format("line {} of a note that repeats itself\n", i).size();
    EXPECT_EQ(entry.size, line_size * static_cast<std::size_t>((i % 7) * 40)) << entry.name;
    if (entry.size > 0) {
      EXPECT_LT(entry.compressedSize, entry.size / 4) << entry.name;
    }
  }
}

TEST(ZipWriter, CountsAFilesBytesAsTheyComeAgainstTheEntryLimit) {
  ScratchFolder scratch;
  ZipWriter zip = started(scratch.path() / "a.zip", {.entryBytes = 1000});
  ASSERT_TRUE(zip.begin_file("top/fits"));
  ASSERT_TRUE(zip.write(bytes_of(600)));
  ASSERT_TRUE(zip.write(bytes_of(399)));
  ASSERT_TRUE(zip.end_file());
  ASSERT_TRUE(zip.begin_file("top/grew"));
  ASSERT_TRUE(zip.write(bytes_of(600)));
  expect_too_large(zip.write(bytes_of(400)), "top/grew reaches 1000 bytes");
}

// The central directory is written last; an archive that would reach the limit with it is refused too.
TEST(ZipWriter, RefusesAnArchiveThatReachesItsSizeLimitBeforeItIsFinished) {
  ScratchFolder scratch;
  const auto write_sample = [](ZipWriter& zip) {
    ASSERT_TRUE(zip.add_folder("top/"));
    ASSERT_TRUE(zip.begin_file("top/a"));
    ASSERT_TRUE(zip.write(bytes_of(20'000, 'a')));
    ASSERT_TRUE(zip.end_file());
  };
  ZipWriter reference = started(scratch.path() / "reference.zip");
  write_sample(reference);
  const auto size = reference.finish();
  ASSERT_TRUE(size);

  ZipWriter fits = started(scratch.path() / "fits.zip", {.archiveBytes = size->size + 1});
  write_sample(fits);
  EXPECT_TRUE(fits.finish());
  EXPECT_TRUE(unzip_tests_clean(scratch.path() / "fits.zip"));

  ZipWriter reaches = started(scratch.path() / "reaches.zip", {.archiveBytes = size->size});
  write_sample(reaches);
  const auto refused = reaches.finish();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            fmt::format("{}: archive reaches {} bytes", folder_too_large_message, size->size));

  // Refused while entries are still being written, and every later step with it.
  ZipWriter small = started(scratch.path() / "small.zip", {.archiveBytes = 5'000});
  ASSERT_TRUE(small.begin_file("top/random"));
  std::vector<std::uint8_t> noise(100'000);
  std::uint32_t state = 1;
  for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1'103'515'245u + 12'345u) >> 24);
  const auto status = small.write(noise);
  const auto closed = status ? small.end_file() : status;
  expect_too_large(closed, "archive reaches 5000 bytes");
  EXPECT_FALSE(small.add_folder("top/other/"));
}

TEST(ZipWriter, RefusesNamesTheFormatCannotHold) {
  ScratchFolder scratch;
  ZipWriter zip = started(scratch.path() / "a.zip");
  expect_too_large(zip.add_folder(std::string(65'536, 'n')),
                   "entry name of 65536 bytes is longer than 65535");
  EXPECT_FALSE(zip.begin_file(std::string("a\0b", 3)));
  ASSERT_TRUE(zip.add_folder(std::string(65'534, 'n') + "/"));
  ASSERT_TRUE(zip.finish());
  const auto read = read_zip_with_python(scratch.path() / "a.zip");
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(read->size(), 1u);
}

}  // namespace
