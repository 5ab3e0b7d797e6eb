// Steps 2 and 3 of the loopback scenario: pairing, and copies on A reaching B's clipboard and history with
// echoes suppressed on both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "clipboard/captured_clip.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/peer_target.hpp"
#include "loopback/scenario_fixture.hpp"
#include "media/png_encode.hpp"
#include "media/rgba_image.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using velmoranth_e2e::LoopbackScenario;
using vm::clipboard::CapturedClip;
using vm::clipboard::ImageClip;
using vm::clipboard::RichClip;
using vm::clipboard::TextClip;
using vm::store::ClipKind;

using Step2Pairing = LoopbackScenario;
using Step3Copies = LoopbackScenario;

TEST_F(Step2Pairing, BothShowOneCodeAndHoldEachOtherWithOneKey) {
  auto codes = velmoranth_e2e::pair_devices(signal, a, b);
  ASSERT_TRUE(codes) << codes.error().full();
  EXPECT_EQ(codes->asking.size(), 6u);
  EXPECT_EQ(codes->asking, codes->answering);

  const auto notices = b.sink->notices();
  const auto request = std::ranges::find_if(notices, [](const auto& notice) {
    return std::holds_alternative<vm::engine::Notice::PairRequest>(notice.notice);
  });
  ASSERT_NE(request, notices.end()) << "B showed no pairRequest notice";
  EXPECT_EQ(std::get<vm::engine::Notice::PairRequest>(request->notice).code, codes->asking);
  EXPECT_EQ(std::get<vm::engine::Notice::PairRequest>(request->notice).device_name, "Device A");

  ASSERT_TRUE(eventually([&] { return a.paired_peer(b.id()) && b.paired_peer(a.id()); }));
  const auto b_on_a = *a.paired_peer(b.id());
  const auto a_on_b = *b.paired_peer(a.id());
  EXPECT_FALSE(b_on_a.key.empty());
  EXPECT_EQ(b_on_a.key, a_on_b.key);
  EXPECT_EQ(b_on_a.name, "Device B");
  EXPECT_EQ(a_on_b.name, "Device A");
}

vm::clipboard::CapturedClip png_clip(std::uint32_t width, std::uint32_t height) {
  vm::media::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  auto png = vm::media::encode_png(image);
  if (!png) throw std::runtime_error(png.error().full());
  return ImageClip{vm::media::EncodedImage{"image/png", std::move(png).value()}};
}

// Whether the clipboard of `device` was written `clip`'s kind with `text` as its plain text.
std::size_t writes_of_text(const velmoranth_e2e::LoopbackDevice& device, const std::string& text) {
  std::size_t count = 0;
  for (const auto& written : device.clipboard->writes()) {
    if (const auto* plain = std::get_if<TextClip>(&written); plain && plain->text == text) ++count;
    if (const auto* rich = std::get_if<RichClip>(&written); rich && rich->text == text) ++count;
  }
  return count;
}

TEST_F(Step3Copies, TextRichTextAndImageReachBOnceAndNothingComesBack) {
  ASSERT_NO_FATAL_FAILURE(pair());

  a.clipboard->copy(TextClip{"plain words from A"});
  ASSERT_TRUE(eventually([&] {
    return writes_of_text(b, "plain words from A") == 1 && text_entry(b, "plain words from A");
  })) << "the text did not reach B's clipboard and history";
  EXPECT_EQ(text_entry(b, "plain words from A")->sourceId, a.id());

  a.clipboard->copy(RichClip{"bold words", "<b>bold words</b>", std::nullopt});
  // A history sync can bring the same words as a plain entry of their own besides the rich one (a synced
  // item is matched by its plain text's hash, the rich entry carries its rich hash).
  const auto rich_entry = [&] {
    return find_entry(b, [](const auto& entry) { return entry.text == "bold words" && entry.rich; });
  };
  ASSERT_TRUE(eventually([&] { return writes_of_text(b, "bold words") == 1 && rich_entry(); }))
      << "the rich text did not reach B's clipboard, or B's history with its side file";
  const auto rich = *rich_entry();
  EXPECT_TRUE(fs::is_regular_file(b.data_dir() / "media" / *rich.rich) || fs::is_regular_file(*rich.rich))
      << *rich.rich;
  const auto rich_write = b.clipboard->writes().back();
  ASSERT_TRUE(std::holds_alternative<RichClip>(rich_write));
  EXPECT_EQ(std::get<RichClip>(rich_write).html, "<b>bold words</b>");

  a.clipboard->copy(png_clip(64, 48));
  ASSERT_TRUE(eventually([&] {
    return find_entry(b, [](const auto& entry) { return entry.kind == ClipKind::Image; }).has_value() &&
           std::holds_alternative<ImageClip>(b.clipboard->writes().back());
  })) << "the image did not reach B";
  const auto image = *find_entry(b, [](const auto& entry) { return entry.kind == ClipKind::Image; });
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 48u);
  ASSERT_TRUE(image.thumb) << "B's image has no thumbnail";
  EXPECT_TRUE(fs::is_regular_file(b.data_dir() / "media" / *image.thumb) || fs::is_regular_file(*image.thumb))
      << *image.thumb;
  ASSERT_TRUE(image.path);
  EXPECT_TRUE(fs::is_regular_file(*image.path)) << *image.path;

  // B's watcher looks twice after B's last write: had it taken a write as a copy, B would now hold a local
  // entry and would have sent it to A.
  const std::size_t looks = b.clipboard->looks();
  ASSERT_TRUE(eventually([&] { return b.clipboard->looks() >= looks + 2; }));
  for (const auto& entry : b.history()) EXPECT_EQ(entry.sourceId, a.id()) << entry.text.value_or("(image)");

  // A copy made on B goes to A after anything B would have echoed, so once it is there nothing else is.
  b.clipboard->copy(TextClip{"marker from B"});
  ASSERT_TRUE(eventually([&] { return text_entry(a, "marker from B").has_value(); }));
  for (const auto& entry : a.history()) {
    if (entry.sourceId == b.id()) {
      EXPECT_EQ(entry.text, "marker from B") << "B echoed a clip back to A";
    }
  }

  // The first text sent again within the echo window (the history item's send): B acknowledges it and
  // leaves its clipboard alone.
  const auto target = vm::engine::peer_target(a.engine(), b.id());
  ASSERT_TRUE(target);
  const auto resent = a.runtime.block_on(
      vm::engine::net::send_entry_to_peer(a.engine(), *target, *text_entry(a, "plain words from A"), false));
  ASSERT_TRUE(resent) << resent.error().full();
  ASSERT_TRUE(b.runtime.settle());
  EXPECT_EQ(writes_of_text(b, "plain words from A"), 1u) << "B wrote the repeated text again";
}

}  // namespace
