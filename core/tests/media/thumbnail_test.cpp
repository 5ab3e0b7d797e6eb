/*
 * Tests the thumbnail writer from size calculation to the file on disk. Pictures are encoded in
 * memory, handed to write_thumbnail with a target path, and the result is read back through
 * libpng, so decoding, shrinking and encoding are checked together. The file's rights and what
 * remains after a failure are checked as well. Each test that writes works in its own fresh
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "image_fixtures.hpp"
#include "media/image_decode.hpp"
#include "media/thumbnail.hpp"

namespace media = velmoranth_core::media;
using namespace media_fixtures;

namespace {

// The mask keeps the permission bits and drops the file type. `info` starts zeroed, so a failed
// stat gives 0, which matches none of the expected modes.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

}  // namespace

// The longer side shrinks to 360 and the other follows: 3000 * 360 / 4000 = 270. For 720x719 the
// height of 359.5 becomes 360, and 10000x1 would round to 0 but is held at 1. Pictures that fit
// are not enlarged.
TEST(Thumbnail, SizeFitsTheBoxKeepingTheAspect) {
  const std::vector<std::pair<media::ImageSize, media::ImageSize>> cases = {
      {{4000, 3000}, {360, 270}}, {{10000, 1}, {360, 1}},   {{1, 10000}, {1, 360}},   {{361, 10}, {360, 10}},
      {{360, 360}, {360, 360}},   {{300, 200}, {300, 200}}, {{720, 719}, {360, 360}}, {{1, 1}, {1, 1}},
  };
  for (const auto& [full, expected] : cases) {
    EXPECT_EQ(media::thumbnail_size(full.width, full.height), expected) << full.width << "x" << full.height;
  }
}

TEST(Thumbnail, WritesTheShrunkPictureOwnerOnly) {
  struct Case {
    std::string name;
    Bytes file;
    media::ImageSize full;
    media::ImageSize thumb;
  };
  const std::vector<Case> cases = {
      {"4000x3000 jpeg", jpeg_file(uniform(4000, 3000, 30, 120, 210)), {4000, 3000}, {360, 270}},
      {"10000x1 png", png_file(uniform(10000, 1, 30, 120, 210)), {10000, 1}, {360, 1}},
      {"361x10 bmp", bmp_file(uniform(361, 10, 30, 120, 210)), {361, 10}, {360, 10}},
      {"300x200 png kept", png_file(uniform(300, 200, 30, 120, 210)), {300, 200}, {300, 200}},
  };
  const auto folder = fresh_folder("thumbnail-writes");
  for (const auto& c : cases) {
    const auto path = folder / (c.name + ".thumb.png");
    const auto written = media::write_thumbnail(c.file, path);
    ASSERT_TRUE(written.ok()) << c.name << ": " << written.error().full();
    // The call reports the size of the source picture, not that of the thumbnail it wrote.
    EXPECT_EQ(*written, c.full) << c.name;
    EXPECT_EQ(mode_of(path), 0600u) << c.name;
    const auto thumb = read_png_with_libpng(read_file(path));
    ASSERT_TRUE(thumb.has_value()) << c.name;
    // Averaging a picture of one colour keeps that colour (JPEG adds a little noise).
    EXPECT_EQ(media::ImageSize(thumb->width, thumb->height), c.thumb) << c.name;
    // Steps pixel by pixel; colours may be off by 2, but alpha must be exactly opaque.
    for (std::size_t i = 0; i < thumb->pixels.size(); i += 4) {
      ASSERT_NEAR(thumb->pixels[i], 30, 2) << c.name;
      ASSERT_NEAR(thumb->pixels[i + 1], 120, 2) << c.name;
      ASSERT_NEAR(thumb->pixels[i + 2], 210, 2) << c.name;
      ASSERT_EQ(thumb->pixels[i + 3], 255) << c.name;
    }
  }
}

TEST(Thumbnail, ReplacesAnOlderFileAndNarrowsItsRights) {
  const auto path = media::thumbnail_path(fresh_folder("thumbnail-replaces"), "entry-1");
  EXPECT_EQ(path.filename(), "entry-1.thumb.png");
  { std::ofstream(path) << std::string(100000, 'x'); }
  // Set explicitly because the mode of a newly created file depends on the umask; the old file
  // must be readable by others for the later check to mean anything.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const RgbaImage picture = pattern(40, 30);
  ASSERT_TRUE(media::write_thumbnail(png_file(picture), path).ok());
  EXPECT_EQ(mode_of(path), 0600u);
  const auto thumb = read_png_with_libpng(read_file(path));
  ASSERT_TRUE(thumb.has_value());
  // At 40x30 the picture fits the box, so it is stored unscaled and must match exactly.
  EXPECT_EQ(*thumb, picture);
}

TEST(Thumbnail, FailuresWriteNothing) {
  const auto folder = fresh_folder("thumbnail-failures");
  const Bytes good = png_file(pattern(8, 8));
  // Half the file keeps a valid PNG signature, so the failure comes from decoding and not from an
  // unknown format.
  const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));

  const auto undecodable = media::write_thumbnail(truncated, folder / "a.thumb.png");
  ASSERT_FALSE(undecodable.ok());
  EXPECT_EQ(undecodable.error().outer(), "image decode");
  EXPECT_FALSE(std::filesystem::exists(folder / "a.thumb.png"));

  // The parent folder does not exist, and the writer is expected to fail rather than create it.
  const auto unwritable = media::write_thumbnail(good, folder / "missing" / "b.thumb.png");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_TRUE(unwritable.error().is_io());
  EXPECT_NE(unwritable.error().outer().find("b.thumb.png"), std::string::npos);

  // The new file cannot take the place of a folder; the temporary written on the way must not stay.
  std::filesystem::create_directories(folder / "c.thumb.png" / "inside");
  // The target folder has another folder inside, so even removing an empty folder would not clear
  // the way.
  const auto unreplaceable = media::write_thumbnail(good, folder / "c.thumb.png");
  ASSERT_FALSE(unreplaceable.ok());
  EXPECT_TRUE(unreplaceable.error().is_io());
  EXPECT_FALSE(std::filesystem::exists(folder / "c.thumb.png.tmp"));
}
