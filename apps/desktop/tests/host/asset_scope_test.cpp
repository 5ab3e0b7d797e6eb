/*
 * Checks the path from a percent-encoded asset URL to an open file: decoding, confinement to the
 * media folder, and the content type sent with it. A scratch tree of real files, links and a pipe
 * stands in for the user's data, and a table of encoded paths is run against it. Each row names
 * either the content that must be read back through the returned descriptor or the kind of error
 * that must refuse it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assets/asset_scope.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_desktop_lib::assets;
using velmoranth_core::util::ErrorKind;
namespace fs = std::filesystem;

namespace {

// As the page writes an asset URL: the whole path percent-encoded as one segment.
std::string encode(const std::string& path) {
  // Works byte by byte, so a UTF-8 name becomes one escape per byte. A slash is 0x2F: the high
  // half picks hex[2] and the low half hex[15], giving %2F.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which
  // the bytes of a Korean name would be where char is signed.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
        c == '\'' || c == '(' || c == ')') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(AssetScope, PercentDecodesExactlyOnce) {
  EXPECT_EQ(percent_decode("%2Fhome%2fkim%20a").value_or(""), "/home/kim a");
  // %25 decodes to a percent sign, and the 2e after it stays plain text. A second pass would turn
  // it into a dot, which is how a hidden parent folder step could get through.
  EXPECT_EQ(percent_decode("%252e").value_or(""), "%2e");
  EXPECT_EQ(percent_decode("plain").value_or(""), "plain");
  EXPECT_EQ(percent_decode("%ED%81%B4").value_or(""), "\xED\x81\xB4");
  // An escape needs two hex digits right after its percent sign. In the last case the two
  // characters after the first sign are 2 and another percent sign, so the text is refused, not
  // read from a later position.
  for (const char* bad : {"%", "%2", "%zz", "a%g0", "%2%2F"}) EXPECT_FALSE(percent_decode(bad).ok()) << bad;
}

TEST(AssetScope, ServesOnlyRegularFilesStrictlyInsideTheMediaFolder) {
  velmoranth_test::ScratchFolder scratch;
  const fs::path data = scratch.path() / "data";
  const fs::path media = data / "media";
  write(media / "a.thumb.png", "thumb");
  write(media / "sub" / "deep.png", "deep");
  write(media / "클립 이미지.png", "korean");
  write(data / "config.json", "secret");
  write(data / "media-other" / "x.png", "sibling");
  write(scratch.path() / "downloads" / "x.png", "download");
  // One link leads out to the config file and one stays inside, so the cases show that the target
  // of a link decides, not the place of the link.
  fs::create_symlink(data / "config.json", media / "link-out.png");
  fs::create_symlink(media / "a.thumb.png", media / "link-in.png");
  fs::create_directory_symlink(scratch.path() / "downloads", media / "folder-link");
  // A blocking open of a pipe for reading waits for a writer, and none comes here, so an open that
  // did not guard against it would hang the test.
  ASSERT_EQ(::mkfifo((media / "pipe.png").c_str(), 0600), 0);

  const std::string m = media.string();
  const struct {
    const char* what;
    std::string encoded;
    std::optional<std::string> content;  // served content, or nothing
    // Most refusals are InvalidInput. Double-encoded traversal is NotFound because one decoding
    // leaves %2e%2e%2fconfig.json, an ordinary name inside the media folder that no file has.
    ErrorKind refusal = ErrorKind::InvalidInput;
  } cases[] = {
      {"a thumbnail", encode(m + "/a.thumb.png"), "thumb"},
      {"a file below a subfolder", encode(m + "/sub/deep.png"), "deep"},
      {"a Korean name", encode(m + "/클립 이미지.png"), "korean"},
      {"a link to a file inside", encode(m + "/link-in.png"), "thumb"},
      {"a lowercase escape", encode(m + "/sub") + "%2fdeep.png", "deep"},
      {"plain traversal", encode(m + "/../config.json"), std::nullopt},
      {"traversal through a subfolder", encode(m + "/sub/../../config.json"), std::nullopt},
      {"encoded traversal", encode(m + "/") + "%2e%2e%2fconfig.json", std::nullopt},
      {"double-encoded traversal", encode(m + "/") + "%252e%252e%252fconfig.json", std::nullopt,
       ErrorKind::NotFound},
      {"a link out", encode(m + "/link-out.png"), std::nullopt},
      {"through a folder link out", encode(m + "/folder-link/x.png"), std::nullopt},
      {"a NUL", encode(m + "/a.thumb.png") + "%00.png", std::nullopt},
      {"a relative path", encode("media/a.thumb.png"), std::nullopt},
      {"an unencoded relative path", "home/kim/media/a.thumb.png", std::nullopt},
      {"the media folder itself", encode(m), std::nullopt},
      {"a subfolder", encode(m + "/sub"), std::nullopt},
      {"a sibling folder named alike", encode(m + "-other/x.png"), std::nullopt},
      {"the downloads folder", encode((scratch.path() / "downloads" / "x.png").string()), std::nullopt},
      {"a device", encode("/dev/zero"), std::nullopt},
      {"a pipe inside", encode(m + "/pipe.png"), std::nullopt},
      {"a missing file", encode(m + "/gone.png"), std::nullopt, ErrorKind::NotFound},
      {"a bad escape", encode(m + "/a.thumb.png") + "%G1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto opened = open_asset(c.encoded, media);
    if (!c.content) {
      // An ASSERT, because the next line reads the error, which a successful result does not have.
      ASSERT_FALSE(opened.ok()) << c.what;
      EXPECT_EQ(opened.error().kind(), c.refusal) << c.what << ": " << opened.error().full();
      continue;
    }
    ASSERT_TRUE(opened.ok()) << c.what << ": " << opened.error().full();
    EXPECT_EQ(opened->size, c.content->size()) << c.what;
    // One byte more than expected is asked for, so a longer file shows up. For "thumb" the buffer
    // holds 6, the read returns 5, and resize cuts the text to what was read.
    std::string read(c.content->size() + 1, '\0');
    read.resize(static_cast<std::size_t>(::read(opened->fd.get(), read.data(), read.size())));
    EXPECT_EQ(read, *c.content) << c.what;
  }
}

TEST(AssetScope, NothingIsServedWithoutAMediaFolder) {
  velmoranth_test::ScratchFolder scratch;
  write(scratch.path() / "x.png", "x");
  // The file exists but the media folder was never created, so there is no folder to confine the
  // path to and the request must fail.
  EXPECT_FALSE(open_asset(encode((scratch.path() / "x.png").string()), scratch.path() / "media").ok());
}

TEST(AssetScope, ContentTypeFollowsTheExtension) {
  EXPECT_EQ(asset_content_type("/m/a.thumb.png"), "image/png");
  // The extension is compared without regard to case. HTML gets the same generic type as a name
  // without an extension, so it is not announced as a page.
  EXPECT_EQ(asset_content_type("/m/a.JPG"), "image/jpeg");
  EXPECT_EQ(asset_content_type("/m/a.webp"), "image/webp");
  EXPECT_EQ(asset_content_type("/m/a.html"), "application/octet-stream");
  EXPECT_EQ(asset_content_type("/m/noextension"), "application/octet-stream");
}
