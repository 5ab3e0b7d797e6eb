/*
 * Pins three small lookups as tables of input and expected text: the MIME type for a file name,
 * the image extension for a MIME type, and the digest that identifies a file entry. Both lookups
 * have a fallback instead of an error, application/octet-stream and png. The digests are fixed
 * values, so a change to the hashed bytes shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/file_entry_hash.hpp"
#include "media/mime_type.hpp"

namespace {

using namespace velmoranth_core::media;

// Only the part after the last dot counts: "slides.v2.pptx" is looked up as pptx. A name without a
// dot, or with nothing after it, gets the fallback.
TEST(MimeTypeForName, TakesTheLastExtensionLowerCased) {
  struct Case {
    const char* name;
    const char* mime;
  };
  const Case cases[] = {
      {"report.PDF", "application/pdf"},
      {"notes.md", "text/plain"},
      {"Photo.JpEg", "image/jpeg"},
      {"archive.tar.gz", "application/octet-stream"},
      {"slides.v2.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".bashrc", "application/octet-stream"},
      {".hidden.json", "application/json"},
      {"..", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"folder.zip", "application/zip"},
      {"clip.MOV", "video/quicktime"},
      {"app.apk", "application/vnd.android.package-archive"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for_name(c.name), c.mime) << c.name;
}

// Unlike the file name lookup this one does not fold case, so "image/JPEG" falls back to png.
TEST(ImageExtensionForMime, ComparesExactlyAndFallsBackToPng) {
  struct Case {
    const char* mime;
    const char* extension;
  };
  const Case cases[] = {
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},  {"image/webp", "webp"}, {"image/tiff", "tiff"},
      {"image/gif", "gif"},  {"image/bmp", "bmp"},  {"image/png", "png"},   {"image/JPEG", "png"},
      {"", "png"},           {"image/heic", "png"},
  };
  for (const Case& c : cases) EXPECT_EQ(image_extension_for_mime(c.mime), c.extension) << c.mime;
}

// Expected digests computed with python's hashlib over the same bytes.
TEST(FileEntryHash, HashesPathSizeAndTimeWithoutATag) {
  // Escapes fix the exact bytes whatever the source encoding. A hex escape takes in each hex digit
  // that follows, so the last one ends here just because '.' is not one.
  const std::string path = "/home/u/\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.pdf";
  // The time needs more than 32 bits, so narrowing it would change the digest.
  EXPECT_EQ(file_entry_hash(path, 1234, 1'700'000'000'123),
            "7eea493fbe94a341f4911642b51746c60bbe19a4b86467d2d33faf375d1b696d");
  EXPECT_EQ(file_entry_hash(path, 0, 0), "abbe52f35c5039cd3f828b888f110e4c32fa0ebb4f3204da62ac8993f8cb7ef9");
  EXPECT_EQ(file_entry_hash(path, UINT64_MAX, UINT64_MAX),
            "32e2f34d49503594c5a2c67a980b62dcd6525beccc528cdbe1fc733a4e76a205");
}

}  // namespace
