#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "media/block_deflater.hpp"
#include "media/zip_writer.hpp"
#include "support/allocation_counter.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"
#include "support/zip_reading.hpp"
#include "util/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmoranth_core::media;
using velmoranth_core::util::sha256_hex_parts;
using velmoranth_test::AllocationCounter;
using velmoranth_test::read_file_bytes;
using velmoranth_test::read_zip_with_python;
using velmoranth_test::run_command;
using velmoranth_test::ScratchFolder;
using velmoranth_test::shell_quoted;
using velmoranth_test::unzip_tests_clean;

ZipWriter started(const fs::path& path, const ArchiveLimits& limits = {}, std::size_t threads = 0) {
  auto file = NewFile::create(path);
  EXPECT_TRUE(file) << file.error().full();
  auto writer = ZipWriter::start(std::move(file).value(), limits, threads);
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

// Notes of a few lines each, and every 40th a file of several blocks.
std::vector<std::uint8_t> note_content(int index) {
  const std::string text = fmt::format("line {} of a note that repeats itself\n", index);
  const int lines = index % 40 == 39 ? 16'000 : (index % 7) * 40;
  std::vector<std::uint8_t> content;
  for (int line = 0; line < lines; ++line) content.insert(content.end(), text.begin(), text.end());
  return content;
}

// Compressors are a quarter of a megabyte each and blocks in flight an eighth; made per file or per block,
// they would churn the heap for every small file of a folder. The entries still read back whole, each with
// its own CRC.
TEST(ZipWriter, MakesItsCompressorsAndBlocksOncePerArchive) {
  ScratchFolder scratch;
  constexpr int files = 300;
  std::vector<std::vector<std::uint8_t>> contents;
  for (int i = 0; i < files; ++i) contents.push_back(note_content(i));
  const auto large_allocations_packing = [&](int count) {
    const fs::path path = scratch.path() / fmt::format("{}.zip", count);
    AllocationCounter counter;
    {
      ZipWriter zip = started(path, {}, 3);
      for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(zip.begin_file(fmt::format("notes/{:03}.txt", i)));
        EXPECT_TRUE(zip.write(contents[static_cast<std::size_t>(i)]));
        EXPECT_TRUE(zip.end_file());
      }
      EXPECT_TRUE(zip.finish());
    }
    return counter.large_allocations();
  };
  EXPECT_EQ(large_allocations_packing(files), large_allocations_packing(40));

  const fs::path path = scratch.path() / fmt::format("{}.zip", files);
  EXPECT_TRUE(unzip_tests_clean(path));
  const auto read = read_zip_with_python(path);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->size(), static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    const auto& entry = (*read)[static_cast<std::size_t>(i)];
    EXPECT_EQ(entry.method, 8u) << entry.name;
    EXPECT_EQ(entry.size, contents[static_cast<std::size_t>(i)].size()) << entry.name;
    if (entry.size > 0) {
      EXPECT_LT(entry.compressedSize, entry.size / 4) << entry.name;
    }
  }
}

// Bytes that stay unlike each other over any stretch of the window.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = seed;
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>((state = state * 1'103'515'245u + 12'345u) >> 24);
  return bytes;
}

std::vector<std::uint8_t> report_text(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += fmt::format("{} entries in column {}\n", line * 7, line % 13);
  text.resize(size);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& piece, std::size_t times) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

// What one zlib compressor makes of the bytes at level 6 in a single raw stream: how big it is.
std::size_t one_stream_size(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return size;
}

// Blocks compressed on different threads are laid out in the order they were given, each stream's blocks
// joined into one that reads back to the very bytes; a block reaches back into the one before it, so a file
// cut into blocks packs as small as in one piece. The cut does not depend on the threads: any number of them
// writes the same archive.
TEST(ZipWriter, CompressesBlocksOnAnyNumberOfThreadsIntoTheSameArchive) {
  ScratchFolder scratch;
  constexpr std::size_t block = deflate_block_size;
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"a block short of a byte", report_text(block - 1)},
      {"one block", report_text(block)},
      {"a block and a byte", report_text(block + 1)},
      {"three blocks and some", report_text(3 * block + 17)},
      {"noise", noise(2 * block + 5, 1)},
      {"noise repeated within the window", repeated(noise(16 * 1024, 2), 40)},
  };
  const auto pack_with = [&](std::size_t threads) {
    const fs::path path = scratch.path() / fmt::format("{}.zip", threads);
    ZipWriter zip = started(path, {}, threads);
    EXPECT_TRUE(zip.add_folder("top/"));
    for (const auto& [name, content] : files) {
      EXPECT_TRUE(zip.begin_file(fmt::format("top/{}", name)));
      // In pieces that end anywhere in a block, as a file's reads do.
      for (std::size_t at = 0; at < content.size(); at += 8191) {
        EXPECT_TRUE(
            zip.write(std::span(content).subspan(at, std::min<std::size_t>(8191, content.size() - at))));
      }
      EXPECT_TRUE(zip.end_file());
      EXPECT_TRUE(zip.add_folder(fmt::format("top/after {}/", name)));
    }
    EXPECT_TRUE(zip.finish());
    return path;
  };
  const fs::path one = pack_with(1);
  for (const std::size_t threads : {2u, 5u}) {
    EXPECT_EQ(read_file_bytes(pack_with(threads)), read_file_bytes(one)) << threads << " threads";
  }

  EXPECT_TRUE(unzip_tests_clean(one));
  const auto read = read_zip_with_python(one);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->size(), 1 + 2 * std::size(files));
  const fs::path out = scratch.path() / "out";
  ASSERT_EQ(
      run_command("unzip -qq " + shell_quoted(one.string()) + " -d " + shell_quoted(out.string())).status, 0);
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const auto& [name, content] = files[i];
    SCOPED_TRACE(name);
    const auto& entry = (*read)[1 + 2 * i];
    EXPECT_EQ(entry.name, fmt::format("top/{}", name));
    EXPECT_EQ((*read)[2 + 2 * i].name, fmt::format("top/after {}/", name));
    EXPECT_EQ(sha256_hex_parts({read_file_bytes(out / "top" / name)}), sha256_hex_parts({content}));
    // A sync flush costs a few bytes a block; a block that started without what came before would cost more.
    EXPECT_LE(entry.compressedSize, one_stream_size(content) * 101 / 100 + 16);
  }
}

// Blocks in flight are bounded by the compressors, not by how long a file is: a file far larger than what
// the compressors hold never sits in memory whole, and neither does its compressed form.
TEST(ZipWriter, HoldsAFewBlocksPerCompressorWhateverTheFilesLength) {
  ScratchFolder scratch;
  constexpr std::size_t mebibyte = 1024 * 1024;
  const std::vector<std::uint8_t> text = report_text(mebibyte);
  const std::vector<std::uint8_t> random = noise(mebibyte, 3);
  AllocationCounter counter;
  {
    ZipWriter zip = started(scratch.path() / "large.zip", {}, 8);
    ASSERT_TRUE(zip.begin_file("large.bin"));
    for (int piece = 0; piece < 48; ++piece) ASSERT_TRUE(zip.write(piece % 3 == 2 ? random : text));
    ASSERT_TRUE(zip.end_file());
    // Abandoned with blocks of a second file in flight, which are dropped.
    ASSERT_TRUE(zip.begin_file("abandoned.bin"));
    ASSERT_TRUE(zip.write(random));
  }
  EXPECT_LE(counter.peak(), 12 * mebibyte);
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

  // Refused while entries are still being written, by the step that wrote past the limit or a later one
  // and at the latest by drain(); every step after it is refused too.
  ZipWriter small = started(scratch.path() / "small.zip", {.archiveBytes = 5'000});
  ASSERT_TRUE(small.begin_file("top/random"));
  const velmoranth_core::util::Status steps[] = {small.write(noise(100'000, 1)), small.end_file(),
                                                 small.drain(), small.add_folder("top/other/")};
  const auto first_refused = std::ranges::find_if(steps, [](const auto& step) { return !step; });
  ASSERT_LT(first_refused, std::prev(std::end(steps)));
  for (auto step = first_refused; step != std::end(steps); ++step)
    expect_too_large(*step, "archive reaches 5000 bytes");
  EXPECT_FALSE(small.finish());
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
