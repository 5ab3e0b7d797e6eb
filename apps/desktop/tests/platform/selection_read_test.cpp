/*
 * Checks how a read picks one clip out of the many targets an owner may offer. A fake owner
 * answers fetches from a fixed list and records them, so the tests can judge both the result and
 * what was asked for. Files come first, then text with its html, then images; a bare link gives
 * way to a usable image. The last test feeds offers made by the program's own writer back through
 * the reader.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "clipboard/html_format.hpp"
#include "media/image_decode.hpp"
#include "media/image_fixtures.hpp"
#include "platform/file_uris.hpp"
#include "platform/selection_read.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_desktop_lib::platform;
using namespace velmoranth_core;
using clipboard::CapturedClip;

namespace {

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A clipboard owner as a read sees it; records what was fetched.
struct FakeOwner final : TargetSource {
  // Pairs a target's name with the answer its fetch will give, so a target can be listed and still
  // refuse or fall silent.
  struct Offered {
    std::string name;
    FetchedTarget answer;
  };
  std::vector<Offered> targets;
  std::vector<std::string> names;
  std::vector<std::string> fetched;

  explicit FakeOwner(std::vector<Offered> offered) : targets(std::move(offered)) {
    // Walks the member, not the parameter, which has been moved from by now.
    for (const auto& target : targets) names.push_back(target.name);
  }
  const std::vector<std::string>& offered() const override { return names; }
  FetchedTarget fetch(const std::string& target) override {
    // Recorded before the lookup, so a request for a target that was not offered would show up
    // too.
    fetched.push_back(target);
    for (const auto& offered : targets) {
      if (offered.name == target) return offered.answer;
    }
    // A name that is not in the list gets a default answer.
    return {};
  }
};

FakeOwner::Offered data(std::string name, Bytes value) {
  return {std::move(name), {FetchedTarget::Status::Data, std::move(value)}};
}
FakeOwner::Offered data(std::string name, std::string_view value) {
  return data(std::move(name), bytes(value));
}
// The owner replied but has nothing to give: the read goes on to the next target.
FakeOwner::Offered refused(std::string name) {
  return {std::move(name), {FetchedTarget::Status::Unusable, {}}};
}
// Unlike a refusal, this ends the whole read, even when later targets hold good data. An owner
// that does not answer one request would probably cost a further wait for each one after it.
FakeOwner::Offered silent(std::string name) { return {std::move(name), {FetchedTarget::Status::GiveUp, {}}}; }

class SelectionRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved up front, since the offer made in the round-trip test lists resolved paths.
    existing_ = std::filesystem::canonical(folder_.path()) / "kept file.txt";
    // The file has to exist on disk, because the read leaves out paths that do not.
    std::ofstream(existing_) << "x";
  }

  velmoranth_test::ScratchFolder folder_;
  std::filesystem::path existing_;
};

TEST_F(SelectionRead, PrecedenceOfWhatIsOffered) {
  const media::RgbaImage picture = media_fixtures::pattern(3, 2);
  const Bytes png = media_fixtures::png_file(picture);
  const Bytes bmp = media_fixtures::bmp_file(picture);
  // An image that is not PNG comes back as pixels, so the expected value is what the decoder makes
  // of the same bytes.
  const media::RgbaImage bmp_pixels = *media::decode_image(bmp);
  const std::string gone = (folder_.path() / "gone").string();
  // One byte over the limit, with the next string exactly on it, to pin down which side the limit
  // itself falls on.
  const std::string big_html(clipboard::max_html_fragment_bytes + 1, 'x');
  const std::string max_html(clipboard::max_html_fragment_bytes, 'x');

  struct Case {
    const char* name;
    std::vector<FakeOwner::Offered> offered;
    std::optional<CapturedClip> expected;
  };
  // The link cases turn on the trimmed text: with blanks around it cut off, it must be a lone
  // lowercase address with no space inside. The result keeps those blanks, and html next to a bare
  // link is ignored. Strings with zeros inside carry an explicit length, since a plain literal
  // would end at the first one: the UTF-16 case is 2 bytes of mark plus 3 units of 2, so 8.
  const std::vector<Case> cases = {
      {"nothing offered", {}, std::nullopt},
      {"only a hint", {data("x-kde-passwordManagerHint", "secret")}, std::nullopt},
      {"files beat text",
       {data("UTF8_STRING", "name"), data("text/uri-list", uri_list({existing_}))},
       clipboard::FilesClip{{existing_}}},
      {"deleted files are left out, and with none left text follows",
       {data("text/uri-list", "file://" + gone + "\r\n"), data("UTF8_STRING", "name")},
       clipboard::TextClip{"name"}},
      {"a refused uri list falls back to the file manager's list",
       {refused("text/uri-list"), data("x-special/gnome-copied-files", gnome_copied_files({existing_}))},
       clipboard::FilesClip{{existing_}}},
      {"a cut counts as a copy",
       {data("x-special/gnome-copied-files", "cut\n" + file_uri(existing_))},
       clipboard::FilesClip{{existing_}}},
      {"text with html is rich",
       {data("UTF8_STRING", "Hello"), data("text/html", "<b>Hello</b>")},
       clipboard::RichClip{"Hello", "<b>Hello</b>", std::nullopt}},
      {"html of the largest size is kept",
       {data("UTF8_STRING", "x"), data("text/html", max_html)},
       clipboard::RichClip{"x", max_html, std::nullopt}},
      {"html over the size limit is dropped",
       {data("UTF8_STRING", "x"), data("text/html", big_html)},
       clipboard::TextClip{"x"}},
      {"html that is not UTF-8 is dropped",
       {data("UTF8_STRING", "x"), data("text/html", "<b>\xE9</b>")},
       clipboard::TextClip{"x"}},
      {"blank html is dropped",
       {data("UTF8_STRING", "x"), data("text/html", " \r\n\xE3\x80\x80")},
       clipboard::TextClip{"x"}},
      {"UTF-16 html with its mark is decoded",
       {data("UTF8_STRING", "x"), data("text/html", std::string("\xFF\xFE<\0i\0>\0", 8))},
       clipboard::RichClip{"x", "<i>", std::nullopt}},
      {"text beats an image",
       {data("image/png", png), data("UTF8_STRING", "caption")},
       clipboard::TextClip{"caption"}},
      {"a bare link yields to an image",
       {data("UTF8_STRING", " https://example.com/a.png\n"), data("image/png", png)},
       clipboard::ImageClip{media::EncodedImage{"image/png", png}}},
      {"a bare link alone is text, untrimmed",
       {data("UTF8_STRING", " https://example.com/a\n"), data("text/html", "<a>link</a>")},
       clipboard::TextClip{" https://example.com/a\n"}},
      {"a link with a space is ordinary text",
       {data("UTF8_STRING", "https://example.com/a b"), data("text/html", "<a>link</a>")},
       clipboard::RichClip{"https://example.com/a b", "<a>link</a>", std::nullopt}},
      {"an address in capitals is ordinary text",
       {data("UTF8_STRING", "HTTPS://EXAMPLE.COM"), data("image/png", png)},
       clipboard::TextClip{"HTTPS://EXAMPLE.COM"}},
      {"text ends at its first zero",
       {data("UTF8_STRING", std::string("abc\0junk", 8))},
       clipboard::TextClip{"abc"}},
      {"a text that is empty up to its zero counts as none",
       {data("UTF8_STRING", std::string("\0abc", 4)), data("STRING", "caf\xE9")},
       clipboard::TextClip{"caf\xC3\xA9"}},
      {"invalid UTF-8 arrives as valid UTF-8",
       {data("UTF8_STRING", "a\xFF")},
       clipboard::TextClip{"a\xEF\xBF\xBD"}},
      {"the charset-named text target is read",
       {data("text/plain;charset=utf-8", "plain")},
       clipboard::TextClip{"plain"}},
      {"an empty PNG lets another image type be decoded",
       {data("image/png", Bytes{}), data("image/bmp", bmp)},
       clipboard::ImageClip{bmp_pixels}},
      {"an image type that does not decode is passed over",
       {data("image/jpeg", "not a picture"), data("image/bmp", bmp)},
       clipboard::ImageClip{bmp_pixels}},
      {"no usable image leaves the bare link",
       {data("UTF8_STRING", "https://example.com"), data("image/jpeg", "not a picture")},
       clipboard::TextClip{"https://example.com"}},
      {"a silent owner ends the read with nothing",
       {silent("UTF8_STRING"), data("image/png", png)},
       std::nullopt},
      {"a silent owner during the image step ends the read without the link",
       {data("UTF8_STRING", "https://example.com"), silent("image/png")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh owner for each case, built from a copy of the offered list.
    FakeOwner owner(c.offered);
    EXPECT_EQ(read_offered_clip(owner), c.expected) << c.name;
  }
}

TEST_F(SelectionRead, StepsAfterTheResultAreNotAsked) {
  // The image is listed first on purpose: the order of requests must follow the reader's
  // precedence, not the owner's list.
  FakeOwner owner({data("image/png", Bytes{1}), data("UTF8_STRING", "Hello"),
                   data("text/html", "<b>Hello</b>"), data("image/bmp", Bytes{2})});
  ASSERT_TRUE(read_offered_clip(owner));
  // Neither image is fetched, which spares the owner from sending data that would be thrown away.
  EXPECT_EQ(owner.fetched, (std::vector<std::string>{"UTF8_STRING", "text/html"}));
}

TEST_F(SelectionRead, OwnOfferReadsBackAsWritten) {
  const Bytes png = media_fixtures::png_file(media_fixtures::pattern(3, 2));
  const std::vector<CapturedClip> clips = {
      clipboard::TextClip{"caf\xC3\xA9 \xED\x95\x9C"},
      clipboard::RichClip{"Hello", "<b>Hello</b>", std::nullopt},
      clipboard::ImageClip{media::EncodedImage{"image/png", png}},
      clipboard::FilesClip{{existing_}},
  };
  for (const auto& clip : clips) {
    auto offer = make_offer(clip);
    ASSERT_TRUE(offer);
    // Reads straight from the offer, with no owner in between.
    EXPECT_EQ(read_own_offer(*offer), clip);
  }
}

}  // namespace
