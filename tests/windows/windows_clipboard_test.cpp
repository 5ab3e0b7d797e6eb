/*
 * Writes and reads the real system clipboard through a WindowsClipboard and compares the results
 * with the raw formats found or placed there. The helpers reach the same clipboard by direct
 * system calls, so one side of an exchange does not depend on the class being tested. The
 * clipboard and its sequence number are shared by the session, so the fixture empties it before
 * each test, and the helpers close it again before the board needs it. Pauses between open
 * attempts are recorded instead of slept, and a second thread plays the program that keeps the
 * clipboard busy.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/bitmap_v5.hpp"
#include "clipboard/html_format.hpp"
#include "media/png_encode.hpp"
#include "platform/windows/windows_clipboard.hpp"
#include "png_test_decoder.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core;
using namespace clipboard;
using velmoranth_desktop_lib::platform::windows::WindowsClipboard;
using velmoranth_desktop_lib::platform::windows::WindowsClipboardServices;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

namespace {

constexpr const char* conversion_text =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to "
    "the appropriate format.";
constexpr const char* busy_text =
    "The native clipboard is not accessible due to being held by another party.";

// Opens the clipboard for a test's own look or setup, the way another program would.
struct Opened {
  // A failed open is recorded as a test failure, but the code that follows still runs.
  Opened() { EXPECT_TRUE(OpenClipboard(nullptr)); }
  ~Opened() { CloseClipboard(); }
};

// Registering a name that already exists returns the existing number, so the tests and the board
// get the same format for the same name.
UINT format_named(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// No bytes: the format is only announced (delayed rendering), and nobody will render it.
void put(UINT format, const Bytes& bytes) {
  if (bytes.empty()) {
    SetClipboardData(format, nullptr);
    return;
  }
  // The clipboard requires movable memory. After a successful SetClipboardData the system owns the
  // block, so it is not freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  ASSERT_NE(SetClipboardData(format, block), nullptr);
}

// Replaces the clipboard's content with these formats, in order.
void put_all(const std::vector<std::pair<UINT, Bytes>>& formats) {
  // Held until the function returns, so that emptying and filling happen in one open. With an
  // empty list the clipboard is just cleared.
  Opened opened;
  EmptyClipboard();
  for (const auto& [format, bytes] : formats) put(format, bytes);
}

std::optional<Bytes> data_of(UINT format) {
  Opened opened;
  HANDLE handle = GetClipboardData(format);
  // Covers a format that is absent as well as one that was announced but never rendered.
  if (handle == nullptr) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(handle));
  // Copied while the clipboard is still open, because the handle belongs to the clipboard and may
  // not be used after closing.
  Bytes bytes(data, data + GlobalSize(handle));
  GlobalUnlock(handle);
  return bytes;
}

// The formats this program placed, in the order placed (formats the system derives are left out).
std::vector<UINT> placed_formats() {
  Opened opened;
  std::vector<UINT> formats;
  // Each call takes the previous format and returns the next one; 0 both starts the walk and ends
  // it.
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    if (format != CF_TEXT && format != CF_OEMTEXT && format != CF_LOCALE && format != CF_DIB &&
        format != CF_BITMAP && format != CF_PALETTE) {
      formats.push_back(format);
    }
  }
  return formats;
}

Bytes utf16_bytes(const std::u16string& units) {
  Bytes bytes;
  // Low byte first, as Windows stores UTF-16: 'a' becomes 0x61, 0x00.
  for (const char16_t unit : units)
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(unit >> 8)});
  return bytes;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Left pixel opaque red, right pixel half-transparent blue.
const media::RgbaImage red_blue{2, 1, {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0x80}};

class WindowsClipboardTest : public testing::Test {
 protected:
  // Content left by an earlier test, or by another program, would otherwise show up in this one.
  void SetUp() override { put_all({}); }

  // A failed read is reported here and then looks like an empty clipboard to the caller, so
  // nullopt alone does not tell the two apart.
  std::optional<CapturedClip> read() {
    auto clip = board_.read();
    EXPECT_TRUE(clip.ok());
    return clip.ok() ? *clip : std::nullopt;
  }

  // The board's callbacks use these three members, so they are declared before it: they are built
  // first and destroyed last.
  std::vector<std::string> warnings_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> on_pause_;
  WindowsClipboard board_{
      WindowsClipboardServices{velmoranth_test::decode_own_png, media::encode_png,
                               [this](const std::string& line) { warnings_.push_back(line); },
                               [this](std::chrono::milliseconds wait) {
                                 // Recorded before the hook runs, so on_pause_ already sees the
                                 // current pause in the count.
                                 pauses_.push_back(wait);
                                 if (on_pause_) on_pause_();
                               }}};
};

}  // namespace

TEST_F(WindowsClipboardTest, TextIsWrittenAsUnicodeTextAloneAndMovesTheCounter) {
  // Starts with text and HTML so that the check of placed formats also shows the old HTML is gone
  // after a plain text write.
  put_all({{CF_UNICODETEXT, utf16_bytes(u"old\0"s)},
           {format_named(L"HTML Format"), bytes_of(html_block("<i>old</i>"))}});
  const std::uint32_t before = *board_.sequence_number();
  ASSERT_TRUE(board_.write(TextClip{"abc"}).ok());
  EXPECT_NE(*board_.sequence_number(), before);
  EXPECT_EQ(placed_formats(), (std::vector<UINT>{CF_UNICODETEXT}));
  // The written text carries its terminating zero, which reading strips again.
  EXPECT_EQ(data_of(CF_UNICODETEXT), utf16_bytes(u"abc\0"s));
  EXPECT_EQ(read(), CapturedClip(TextClip{"abc"}));

  ASSERT_TRUE(board_.write(TextClip{"클립 \xF0\x9F\x98\x80"}).ok());
  EXPECT_EQ(read(), CapturedClip(TextClip{"클립 \xF0\x9F\x98\x80"}));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(WindowsClipboardTest, RichTextAddsTheHtmlBlockWhenItHasHtml) {
  ASSERT_TRUE(board_.write(RichClip{"Hello", "<b>Hello</b>", "{\\rtf1 Hello}"}).ok());
  const UINT html = format_named(L"HTML Format");
  EXPECT_EQ(placed_formats(), (std::vector<UINT>{CF_UNICODETEXT, html}));
  const auto block = data_of(html);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(*block, bytes_of(html_block("<b>Hello</b>")));
  // The RTF part is not placed on the clipboard, so it comes back as nullopt.
  EXPECT_EQ(read(), CapturedClip(RichClip{"Hello", "<b>Hello</b>", std::nullopt}));

  ASSERT_TRUE(board_.write(RichClip{"only rtf", std::nullopt, "{\\rtf1 only rtf}"}).ok());
  EXPECT_EQ(placed_formats(), (std::vector<UINT>{CF_UNICODETEXT}));
  // Without HTML only the text format is placed, so the clip returns as plain text and not as rich
  // text.
  EXPECT_EQ(read(), CapturedClip(TextClip{"only rtf"}));
}

TEST_F(WindowsClipboardTest, ImageIsWrittenAsPngThenBitmapAndReadBackAsThePngBytes) {
  const Bytes png = *media::encode_png(red_blue);
  // The same picture as raw pixels and as an encoded file has to give identical clipboard content.
  for (const media::ClipImage& image :
       {media::ClipImage(red_blue), media::ClipImage(media::EncodedImage{"image/png", png})}) {
    ASSERT_TRUE(board_.write(ImageClip{image}).ok());
    const UINT png_format = format_named(L"PNG");
    EXPECT_EQ(placed_formats(), (std::vector<UINT>{png_format, CF_DIBV5}));
    EXPECT_EQ(data_of(png_format), png);
    const auto bitmap = data_of(CF_DIBV5);
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(*bitmap, bitmap_v5_block(red_blue));
    // The pixels follow the 124-byte header in blue, green, red, alpha order: opaque red is 0, 0,
    // FF, FF and half-transparent blue is FF, 0, 0, 80.
    EXPECT_EQ(Bytes(bitmap->begin() + 124, bitmap->end()), (Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80}));
    // With both formats present the PNG is preferred, and its bytes come back undecoded.
    EXPECT_EQ(read(), CapturedClip(ImageClip{media::EncodedImage{"image/png", png}}));
  }
}

// Another program's PNG file: ours with a text chunk after the header, which our encoder never writes.
Bytes foreign_png(const media::RgbaImage& image) {
  Bytes png = *media::encode_png(image);
  // The chunk's length of 3 as four bytes, the type tEXt, then the data: keyword "a", a zero and
  // the text "b".
  const Bytes text{0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b'};
  // The first 33 bytes are the 8-byte signature and the header chunk of 25: length 4, type 4, data
  // 13, checksum 4.
  Bytes file(png.begin(), png.begin() + 33);
  file.insert(file.end(), text.begin(), text.end());
  // A PNG checksum covers the type and the data but not the length, hence the skip of 4 and the 4
  // + 3 = 7 bytes.
  const auto crc = crc32(0, file.data() + 33 + 4, 7);
  // PNG stores numbers with the high byte first, so the shifts run 24, 16, 8, 0.
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(crc >> shift));
  file.insert(file.end(), png.begin() + 33, png.end());
  return file;
}

TEST_F(WindowsClipboardTest, AWholePngFileIsPlacedAsItIsBesideItsBitmap) {
  const Bytes png = foreign_png(red_blue);
  ASSERT_TRUE(board_.write(ImageClip{media::EncodedImage{"image/png", png}}).ok());
  // The extra chunk must survive. Decoding and encoding again would drop it, and the bytes would
  // differ.
  EXPECT_EQ(data_of(format_named(L"PNG")), png);
  EXPECT_EQ(data_of(CF_DIBV5), bitmap_v5_block(red_blue));
}

TEST_F(WindowsClipboardTest, ImageThatCannotBeWrittenLeavesTheClipboardAsItWas) {
  // A width of zero, 15 bytes where 2 x 2 pixels of 4 bytes need 16, and a file that does not
  // start like a PNG. The last one passes on the decoder's own message.
  const std::vector<std::pair<media::ClipImage, std::string>> cases = {
      {media::RgbaImage{0, 1, {}}, conversion_text},
      {media::RgbaImage{2, 2, Bytes(15)}, conversion_text},
      {media::EncodedImage{"image/png", {1, 2, 3}}, "png: no signature"},
  };
  for (const auto& [image, text] : cases) {
    ASSERT_TRUE(board_.write(TextClip{"previous"}).ok());
    // Taken after the setup write, which moves the counter itself.
    const std::uint32_t before = *board_.sequence_number();
    const util::Status status = board_.write(ImageClip{image});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().full(), text);
    // An unchanged counter shows the clipboard was not even emptied, which comparing the text
    // alone could miss if it had been put back.
    EXPECT_EQ(*board_.sequence_number(), before);
    EXPECT_EQ(read(), CapturedClip(TextClip{"previous"}));
  }
}

TEST_F(WindowsClipboardTest, FilesAreWrittenByTheirFinalNamesInPlaceOfEverythingElse) {
  velmoranth_test::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / L"사진 \u2603.txt";
  const std::filesystem::path sub = folder.path() / L"sub";
  std::ofstream(file) << "x";
  std::filesystem::create_directory(sub);
  ASSERT_TRUE(board_.write(TextClip{"one-time code 123456"}).ok());

  // A relative form of the folder, to see that the written name is the resolved one.
  const std::filesystem::path roundabout = sub / L".." / L"sub";
  // The file that does not exist is left out and the other two are still written, so two paths are
  // expected below.
  ASSERT_TRUE(board_.write(FilesClip{{file, folder.path() / L"deleted.txt", roundabout}}).ok());
  EXPECT_EQ(placed_formats(), (std::vector<UINT>{CF_HDROP}));
  const auto block = data_of(CF_HDROP);
  ASSERT_TRUE(block.has_value());
  // The drop header: the list starts at offset 20, the point and the non-client flag are zero, and
  // the wide flag is 1 for UTF-16 names.
  EXPECT_EQ(Bytes(block->begin(), block->begin() + 20),
            (Bytes{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));

  const auto clip = read();
  ASSERT_TRUE(clip.has_value() && std::holds_alternative<FilesClip>(*clip));
  const auto& paths = std::get<FilesClip>(*clip).paths;
  ASSERT_EQ(paths.size(), 2u);
  // Compares the files themselves and not their spelling, since a resolved name may be written
  // differently from the scratch path.
  EXPECT_TRUE(std::filesystem::equivalent(paths[0], file));
  EXPECT_TRUE(std::filesystem::equivalent(paths[1], sub));
  for (const auto& path : paths) {
    // Many programs do not accept the long-path prefix that resolved names can carry, so it must
    // not reach the list.
    EXPECT_FALSE(path.native().starts_with(LR"(\\?\)")) << path;
    EXPECT_EQ(path.native().find(L".."), std::wstring::npos) << path;
    EXPECT_TRUE(path.is_absolute()) << path;
  }
  EXPECT_EQ(paths[0].filename(), file.filename());
}

TEST_F(WindowsClipboardTest, FilesThatAreAllGoneFailAndLeaveTheClipboardAlone) {
  velmoranth_test::ScratchFolder folder;
  ASSERT_TRUE(board_.write(TextClip{"kept"}).ok());
  const std::uint32_t before = *board_.sequence_number();
  // One surviving path would be enough for a write; with none left the call fails before it
  // touches the clipboard.
  const util::Status status =
      board_.write(FilesClip{{folder.path() / L"gone.txt", folder.path() / L"also gone"}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().full(), conversion_text);
  EXPECT_EQ(*board_.sequence_number(), before);
  EXPECT_EQ(read(), CapturedClip(TextClip{"kept"}));
}

TEST_F(WindowsClipboardTest, ReadsWhatOtherProgramsPut) {
  velmoranth_test::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / L"plain.txt";
  std::ofstream(file) << "x";
  // An ANSI file list: the drop header with the wide flag 0, then one ASCII name, double zero.
  Bytes ansi_list = {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const char c : file.string()) ansi_list.push_back(static_cast<std::uint8_t>(c));
  ansi_list.insert(ansi_list.end(), {0, 0});

  const Bytes bitmap = bitmap_v5_block(red_blue);
  const UINT html = format_named(L"HTML Format");
  const UINT png = format_named(L"PNG");
  // Text that is only a link gives way to a picture beside it, while ordinary text such as
  // "caption" wins over one. The cases below hold both sides of that choice.
  const Bytes link = utf16_bytes(u"https://example.com/cat.png\0"s);
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, Bytes>> formats;
    std::optional<CapturedClip> expected;
  };
  // The HTML offsets count bytes from the start of the block: the three header lines take 13 + 26
  // + 24 = 63, "<p>" brings the start to 66, and the 9 bytes of "<b>Hi</b>" end at 75. The bitmap
  // cut to 100 bytes is shorter than its 124-byte header, so the link is returned as text. The PNG
  // without bytes is announced but never rendered, so reading moves on to the bitmap.
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt},
      {"text with garbage after its zero",
       {{CF_UNICODETEXT, utf16_bytes(u"abc\0\xD800xyz"s)}},
       TextClip{"abc"}},
      {"text with a page's html",
       {{CF_UNICODETEXT, utf16_bytes(u"Hi\0"s)},
        {html,
         bytes_of(
             "Version:0.9\r\nStartFragment:0000000066\r\nEndFragment:0000000075\r\n<p><b>Hi</b> there</p>\0"s)}},
       RichClip{"Hi", "<b>Hi</b>", std::nullopt}},
      {"ANSI file list beside text",
       {{CF_HDROP, ansi_list}, {CF_UNICODETEXT, utf16_bytes(u"name\0"s)}},
       FilesClip{{file}}},
      {"text beside a picture",
       {{CF_UNICODETEXT, utf16_bytes(u"caption\0"s)}, {png, *media::encode_png(red_blue)}},
       TextClip{"caption"}},
      {"link beside a bitmap", {{CF_UNICODETEXT, link}, {CF_DIBV5, bitmap}}, ImageClip{red_blue}},
      {"link beside a bitmap of 100 bytes",
       {{CF_UNICODETEXT, link}, {CF_DIBV5, Bytes(bitmap.begin(), bitmap.begin() + 100)}},
       TextClip{"https://example.com/cat.png"}},
      {"unreadable png beside a bitmap", {{png, {}}, {CF_DIBV5, bitmap}}, ImageClip{red_blue}},
  };
  for (const Case& c : cases) {
    put_all(c.formats);
    EXPECT_EQ(read(), c.expected) << c.name;
  }
}

TEST_F(WindowsClipboardTest, PrivateMarkerMakesTheContentExcluded) {
  EXPECT_FALSE(board_.is_excluded());
  // The marker holds one zero byte because put would treat empty bytes as a mere announcement.
  put_all({{CF_UNICODETEXT, utf16_bytes(u"secret\0"s)},
           {format_named(L"ExcludeClipboardContentFromMonitorProcessing"), {0}}});
  EXPECT_TRUE(board_.is_excluded());
  // Writing replaces everything on the clipboard, the marker included.
  ASSERT_TRUE(board_.write(TextClip{"ours"}).ok());
  EXPECT_FALSE(board_.is_excluded());
  EXPECT_FALSE(board_.skip_apple_peers());
}

// Another thread holds the clipboard open for a window of its own, as another program would, until told to
// let go.
class Holder {
 public:
  // Blocks until the thread has tried to open the clipboard, so a test never races with it.
  Holder()
      : thread_([this] {
          // A message-only window, never shown. It is created on this thread because only the
          // creating thread may destroy it.
          HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        nullptr, nullptr);
          const bool opened = window != nullptr && OpenClipboard(window) != 0;
          std::unique_lock lock(mutex_);
          // 0 means not tried yet. A failed open sets -1, so the constructor still wakes up and
          // holding() can report it.
          held_ = opened ? 1 : -1;
          changed_.notify_all();
          // Waiting gives up the mutex, which lets release() set its flag. The clipboard stays
          // open meanwhile and is closed by the thread that opened it.
          changed_.wait(lock, [this] { return release_; });
          CloseClipboard();
          DestroyWindow(window);
          released_ = true;
          changed_.notify_all();
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_ != 0; });
  }
  ~Holder() {
    // Joining without this would wait forever, as the thread only ends once it is told to let go.
    // After an earlier release() the call returns at once.
    release();
    thread_.join();
  }
  // Read without the lock: held_ is set once, before the constructor returns, and does not change
  // afterwards.
  bool holding() const { return held_ == 1; }
  // Returns once the other thread has closed the clipboard.
  void release() {
    std::unique_lock lock(mutex_);
    release_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

 private:
  // The thread uses all the other members as soon as it starts, so it is declared last and starts
  // after they are initialised.
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool release_ = false;
  bool released_ = false;
  std::thread thread_;
};

TEST_F(WindowsClipboardTest, ClipboardHeldElsewhereIsRetriedThenReported) {
  ASSERT_TRUE(board_.write(TextClip{"before"}).ok());
  {
    Holder holder;
    ASSERT_TRUE(holder.holding());
    const util::Status status = board_.write(TextClip{"lost"});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().full(), busy_text);
    // Five pauses of 5 ms lie between six attempts; there is none after the last.
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(5)));

    pauses_.clear();
    // A busy clipboard makes a write fail, but a read succeeds with no content, which the helper's
    // own check confirms.
    EXPECT_EQ(read(), std::nullopt);  // every step gave up on its own open
    EXPECT_EQ(pauses_.size(), 3u * 5u);
  }
  // The holder is gone at the end of the block, and the text from before shows that the failed
  // write changed nothing.
  EXPECT_EQ(read(), CapturedClip(TextClip{"before"}));
}

TEST_F(WindowsClipboardTest, OpenSucceedsOnceTheOtherHolderLetsGo) {
  auto holder = std::make_unique<Holder>();
  ASSERT_TRUE(holder->holding());
  on_pause_ = [&] {
    // Runs on the test's own thread between two attempts. release() returns only after the
    // clipboard is closed, so the third attempt succeeds and the count stays at 2.
    if (pauses_.size() == 2) holder->release();
  };
  ASSERT_TRUE(board_.write(TextClip{"after the wait"}).ok());
  EXPECT_EQ(pauses_.size(), 2u);
  holder.reset();
  EXPECT_EQ(read(), CapturedClip(TextClip{"after the wait"}));
}

TEST_F(WindowsClipboardTest, PngDataIsAskedForWithThePatientOpen) {
  // Placed before the holder starts, since put_all has to open the clipboard too.
  put_all({{format_named(L"PNG"), *media::encode_png(red_blue)}});
  Holder holder;
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(read(), std::nullopt);
  // files, text and picture with six attempts each; "PNG" with eleven.
  EXPECT_EQ(pauses_.size(), 3u * 5u + 10u);
}
