/*
 * Runs read_clip against FakeSource, which answers each format from a field the test sets and logs
 * the questions in order. Files are asked for first, then text. Ordinary text goes on to its HTML
 * form, while a bare link or missing text goes on to the PNG bytes and then the picture. The log
 * matters as much as the result, since it shows that formats no longer needed are not fetched. PNG
 * pictures are decoded by fake_png_decoder, so the tests need no real PNG data.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "clipboard/bitmap_v5.hpp"
#include "clipboard/clipboard_read.hpp"
#include "clipboard/html_format.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core;
using namespace clipboard;
using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A clipboard as the read sees it; records which steps were asked.
struct FakeSource final : FormatSource {
  // An empty optional means that the format is absent or could not be fetched, which is different
  // from a format that is present with no content.
  std::optional<std::vector<std::filesystem::path>> names;
  std::optional<std::u16string> text;
  std::optional<Bytes> html;
  std::optional<Bytes> png_bytes;
  std::optional<PictureData> picture_data;
  // The log is not cleared between reads, so a test that reads a source more than once compares it
  // right after the first read.
  std::vector<std::string> asked;

  std::optional<std::vector<std::filesystem::path>> file_names() override {
    asked.push_back("files");
    return names;
  }
  std::optional<std::u16string> unicode_text() override {
    asked.push_back("text");
    return text;
  }
  std::optional<Bytes> html_format() override {
    asked.push_back("html");
    return html;
  }
  std::optional<Bytes> png() override {
    asked.push_back("png");
    return png_bytes;
  }
  std::optional<PictureData> picture() override {
    asked.push_back("picture");
    return picture_data;
  }
};

// The two images differ in size and pixels, so a result tells whether the PNG decoder or the
// bitmap reader made it.
const media::RgbaImage decoded_png{1, 1, {1, 2, 3, 4}};
const media::RgbaImage bitmap_image{1, 2, {9, 8, 7, 6, 5, 4, 3, 2}};

// Decodes only the one-byte "file" {'P'}; everything else is corrupt.
util::Result<media::RgbaImage> fake_png_decoder(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 1 && bytes[0] == 'P') return decoded_png;
  return util::Error(util::ErrorKind::InvalidData, "corrupt png");
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::optional<CapturedClip> read(FakeSource& source) { return read_clip(source, fake_png_decoder); }

}  // namespace

TEST(ClipboardRead, FilesThatStillExistBeatEverythingElse) {
  velmoranth_test::ScratchFolder folder;
  const auto kept = folder.path() / "kept.txt";
  const auto sub = folder.path() / "sub";
  std::ofstream(kept) << "x";
  std::filesystem::create_directory(sub);

  FakeSource source;
  // The deleted file is left out, while the folder counts as existing and the order of the rest is
  // kept.
  source.names = {{kept, folder.path() / "deleted.txt", sub}};
  source.text = u"text beside the files";
  source.png_bytes = Bytes{'P'};
  EXPECT_EQ(read(source), CapturedClip(FilesClip{{kept, sub}}));
  EXPECT_EQ(source.asked, (std::vector<std::string>{"files"}));

  // With its only name gone the list is as good as absent, and the read moves on to the text.
  source.names = {{folder.path() / "deleted.txt"}};
  EXPECT_EQ(read(source), CapturedClip(TextClip{"text beside the files"}));
  source.names.reset();  // a name could not be fetched: the whole list is dropped
  EXPECT_EQ(read(source), CapturedClip(TextClip{"text beside the files"}));
}

TEST(ClipboardRead, TextTakesItsHtmlFormAndSkipsTheImages) {
  FakeSource source;
  // The s suffix keeps the zero and what follows in the string; the clip's text must end at that
  // zero.
  source.text = u"Hello\0junk"s;
  source.png_bytes = Bytes{'P'};
  source.picture_data = PictureData{PictureData::Format::Png, {'P'}};
  EXPECT_EQ(read(source), CapturedClip(TextClip{"Hello"}));
  EXPECT_EQ(source.asked, (std::vector<std::string>{"files", "text", "html"}));

  source.html = bytes_of(html_block("<b>Hello</b>"));
  EXPECT_EQ(read(source), CapturedClip(RichClip{"Hello", "<b>Hello</b>", std::nullopt}));
  // A fragment of white space only counts as no HTML, so the clip falls back to plain text.
  source.html = bytes_of(html_block(" \r\n"));
  EXPECT_EQ(read(source), CapturedClip(TextClip{"Hello"}));
}

TEST(ClipboardRead, BareLinkYieldsToAnyImage) {
  const Bytes bitmap = bitmap_v5_block(bitmap_image);
  const std::u16string link = u" https://example.com/picture.png\r\n";
  // The white space around the link is ignored when judging it, but stays in the text that is
  // returned.
  const CapturedClip link_text = TextClip{" https://example.com/picture.png\r\n"};
  struct Case {
    const char* name;
    std::optional<Bytes> png;
    std::optional<PictureData> picture;
    std::optional<CapturedClip> expected;
  };
  // PNG bytes are handed over undecoded: {'x', 'y'} would fail in fake_png_decoder, yet it comes
  // back as image/png. An empty PNG counts as absent and lets the picture have its turn. A bitmap
  // cut to 100 bytes ends inside its 124-byte header, so it cannot be read and the link remains.
  const std::vector<Case> cases = {
      {"png bytes as they are", Bytes{'x', 'y'}, std::nullopt,
       ImageClip{media::EncodedImage{"image/png", {'x', 'y'}}}},
      {"empty png: decoded picture", Bytes{}, PictureData{PictureData::Format::Png, {'P'}},
       ImageClip{decoded_png}},
      {"bitmap", std::nullopt, PictureData{PictureData::Format::Bitmap, bitmap}, ImageClip{bitmap_image}},
      {"bitmap of 100 bytes", std::nullopt,
       PictureData{PictureData::Format::Bitmap, Bytes(bitmap.begin(), bitmap.begin() + 100)}, link_text},
      {"corrupt png picture", std::nullopt, PictureData{PictureData::Format::Png, {'Q'}}, link_text},
      {"no image", std::nullopt, std::nullopt, link_text},
  };
  for (const Case& c : cases) {
    FakeSource source;
    source.text = link;
    source.html = bytes_of(html_block("<a>link</a>"));
    source.png_bytes = c.png;
    source.picture_data = c.picture;
    EXPECT_EQ(read(source), c.expected) << c.name;
    // HTML is on offer in each case but must not be asked for, even when the link itself ends up
    // as the result.
    EXPECT_EQ(std::count(source.asked.begin(), source.asked.end(), "html"), 0) << c.name;
  }
}

// Both texts fail the bare link test, one by its capital scheme and one by its inner space, so
// they take their HTML form and the PNG is ignored.
TEST(ClipboardRead, LinkWithCapitalsOrASpaceIsOrdinaryText) {
  for (const std::u16string text : {u"HTTPS://example.com/", u"https://example.com/a b"}) {
    FakeSource source;
    source.text = text;
    source.html = bytes_of(html_block("<a>x</a>"));
    source.png_bytes = Bytes{'x'};
    const auto clip = read(source);
    ASSERT_TRUE(clip.has_value());
    EXPECT_TRUE(std::holds_alternative<RichClip>(*clip));
  }
}

TEST(ClipboardRead, GivesNothingForAnEmptyOrUnusableClipboard) {
  FakeSource empty;
  EXPECT_EQ(read(empty), std::nullopt);
  // HTML is missing from the log because it is asked for only alongside a text.
  EXPECT_EQ(empty.asked, (std::vector<std::string>{"files", "text", "png", "picture"}));

  FakeSource unusable;
  unusable.names = std::vector<std::filesystem::path>{};
  // Each format here is present but useless: a list without names, a text that is empty once cut
  // at its leading zero, a PNG without bytes, and 200 zero bytes that hold no valid bitmap header.
  unusable.text = u"\0after the zero"s;
  unusable.png_bytes = Bytes{};
  unusable.picture_data = PictureData{PictureData::Format::Bitmap, Bytes(200, 0)};
  EXPECT_EQ(read(unusable), std::nullopt);
}
