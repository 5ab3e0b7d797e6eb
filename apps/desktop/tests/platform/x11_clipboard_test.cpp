/*
 * Runs the X11 clipboard against a real display session, with xclip or a hand-driven connection as
 * the other program. The tests follow the change counter, the number of conversions asked of an
 * owner, and the time a read takes when the owner stalls. Two of them reconnect with a short step
 * limit, so a stalled owner is given up on quickly. The last one mixes writes, reads and a foreign
 * paste from many threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "media/image_fixtures.hpp"
#include "media/png_encode.hpp"
#include "support/scratch_folder.hpp"
#include "support/x11_clipboard_fixture.hpp"

using namespace velmoranth_desktop_lib::platform;
using namespace velmoranth_core;
using clipboard::CapturedClip;
using velmoranth_test::bytes_of;
using velmoranth_test::X11ClipboardTest;

namespace {

using X11Clipboard = X11ClipboardTest;

TEST_F(X11Clipboard, CounterMovesOnEveryCopyAndOnceForEachOwnWrite) {
  const std::uint32_t start = *backend_->sequence_number();
  session_.copy_with_xclip("UTF8_STRING", bytes_of("theirs"));
  // The read asks the server who owns CLIPBOARD, so the change has been counted by the time it returns.
  EXPECT_EQ(read_now(), CapturedClip(clipboard::TextClip{"theirs"}));
  const std::uint32_t after_copy = *backend_->sequence_number();
  // For a copy by another program, only a change of the counter is required, not a step of exactly
  // one as for our own writes.
  EXPECT_NE(after_copy, start);

  ASSERT_TRUE(backend_->write(clipboard::TextClip{"ours"}));
  // Counted before the write returns, by exactly one, and nothing more follows from xclip's departure.
  EXPECT_EQ(*backend_->sequence_number(), after_copy + 1);
  EXPECT_EQ(read_now(), CapturedClip(clipboard::TextClip{"ours"}));
  ASSERT_TRUE(backend_->write(clipboard::TextClip{"ours again"}));
  EXPECT_EQ(read_now(), CapturedClip(clipboard::TextClip{"ours again"}));
  // Two own writes, two steps: reading in between adds nothing.
  EXPECT_EQ(*backend_->sequence_number(), after_copy + 2);

  session_.copy_with_xclip("UTF8_STRING", bytes_of("theirs again"));
  EXPECT_EQ(read_now(), CapturedClip(clipboard::TextClip{"theirs again"}));
  EXPECT_NE(*backend_->sequence_number(), after_copy + 2);
}

TEST_F(X11Clipboard, OwnWritesReadBackWithoutAskingAnyone) {
  velmoranth_test::ScratchFolder folder;
  // Resolved, because files are offered by their resolved paths and the read is compared with this
  // one.
  const auto file = std::filesystem::canonical(folder.path()) / "f";
  std::ofstream(file) << "x";
  const media::RgbaImage picture = media_fixtures::pattern(4, 4);
  const Bytes foreign_png = media_fixtures::png_file(picture);

  // The two sides differ where the offer cannot carry the original: rtf is dropped, and raw pixels
  // become a PNG file.
  struct Case {
    CapturedClip written;
    CapturedClip read;
  };
  const std::vector<Case> cases = {
      {clipboard::TextClip{"t"}, clipboard::TextClip{"t"}},
      {clipboard::RichClip{"r", "<i>r</i>", "{\\rtf1 r}"},
       clipboard::RichClip{"r", "<i>r</i>", std::nullopt}},
      {clipboard::ImageClip{media::EncodedImage{"image/png", foreign_png}},
       clipboard::ImageClip{media::EncodedImage{"image/png", foreign_png}}},
      {clipboard::ImageClip{picture},
       clipboard::ImageClip{media::EncodedImage{"image/png", *media::encode_png(picture)}}},
      {clipboard::FilesClip{{file}}, clipboard::FilesClip{{file}}},
  };
  const std::uint64_t conversions = backend_->conversions_started();
  for (const auto& c : cases) {
    ASSERT_TRUE(backend_->write(c.written));
    EXPECT_EQ(read_now(), c.read);
    EXPECT_FALSE(backend_->is_excluded());
  }
  // Had a read or an exclusion check gone through the server to fetch a target, this count would
  // have grown.
  EXPECT_EQ(backend_->conversions_started(), conversions);
}

TEST_F(X11Clipboard, PasswordManagerHintExcludesTheCopy) {
  session_.copy_with_xclip("x-kde-passwordManagerHint", bytes_of("secret"));
  EXPECT_TRUE(backend_->is_excluded());
  session_.copy_with_xclip("UTF8_STRING", bytes_of("plain"));
  // Taken after the copy but before the exclusion check, so the request for TARGETS falls within
  // the difference.
  const std::uint64_t conversions = backend_->conversions_started();
  EXPECT_FALSE(backend_->is_excluded());
  EXPECT_EQ(read_now(), CapturedClip(clipboard::TextClip{"plain"}));
  // The target list is asked once for both: TARGETS, then UTF8_STRING.
  EXPECT_EQ(backend_->conversions_started() - conversions, 2u);
}

TEST_F(X11Clipboard, SilentOwnerGivesNothingAfterOneStep) {
  x11::X11Limits limits = velmoranth_test::patient_limits();
  // Only the step limit is shortened; the read limit stays long, so the elapsed time tells which
  // of them ended the read.
  limits.step = std::chrono::milliseconds(100);
  backend_ = connect(limits);
  session_.watch().take_clipboard_and_never_answer();

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(read_now(), std::nullopt);
  // An owner that never lists its targets is not taken as asking for exclusion.
  EXPECT_FALSE(backend_->is_excluded());
  // Ended by the step limit, far from the read limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, limits.read / 2);
}

TEST_F(X11Clipboard, StalledIncrementalTransferGivesNothing) {
  x11::X11Limits limits = velmoranth_test::patient_limits();
  limits.step = std::chrono::milliseconds(200);
  backend_ = connect(limits);
  auto& watch = session_.watch();
  watch.take_clipboard_and_never_answer();
  // The atoms are looked up before the thread starts; from then until the join, the test body
  // leaves this connection to the thread.
  const xcb_atom_t targets = watch.intern("TARGETS");
  const xcb_atom_t png = watch.intern("image/png");
  const xcb_atom_t incr = watch.intern("INCR");

  // An owner that lists a PNG, announces it in increments and then never sends a chunk.
  std::thread owner([&] {
    // Gives the thread an end of its own, so that the join below cannot hang if the expected
    // requests never come.
    const auto deadline = velmoranth_test::TestClock::now() + velmoranth_test::hang_limit;
    // Two requests are answered, the target list and the PNG. The loop then ends, so nobody is
    // left to send the first chunk.
    for (int answered = 0; answered < 2;) {
      xcb_generic_event_t* event = watch.next_event(deadline);
      if (event == nullptr) return;
      // The top bit marks events sent by another client; masking it off leaves the plain event
      // type.
      if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
        const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (request.target == targets) {
          // A target list is a property of type ATOM holding 32-bit items, here two of them.
          const xcb_atom_t offered[] = {targets, png};
          xcb_change_property(watch.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                              XCB_ATOM_ATOM, 32, 2, offered);
        } else {
          // A property of type INCR holds a size instead of the data, a lower bound for what is to
          // come in chunks. The reader now has to wait for chunks.
          const std::uint32_t size = 1'000'000;
          xcb_change_property(watch.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr,
                              32, 1, &size);
        }
        // The notice goes out after the property is set, since the requestor reads the property as
        // soon as it is told. It repeats the fields of the request so that the reader can match
        // it.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        notify.time = request.time;
        // With an empty event mask, the server delivers the event to the client that created the
        // requestor's window.
        xcb_send_event(watch.get(), 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
        xcb_flush(watch.get());
        ++answered;
      }
      // XCB hands out events allocated with malloc, and the receiver frees them.
      free(event);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(read_now(), std::nullopt);
  // The announced transfer has to be dropped by the step limit of 200 ms, well before the read
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, limits.read / 2);
  owner.join();
}

TEST_F(X11Clipboard, ManyThreadsAtOnce) {
  constexpr int threads = 8;
  constexpr int writes_each = 25;
  const std::uint32_t start = *backend_->sequence_number();
  // The workers only count failures in atomics; the checks are made in the test's own thread after
  // the joins.
  std::atomic<int> bad_reads{0};
  std::atomic<int> failed_writes{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Each worker keeps its own last value, since the counter may not run backwards as seen from
      // a single thread.
      std::uint32_t last = start;
      for (int i = 0; i < writes_each; ++i) {
        if (!backend_->write(clipboard::TextClip{"w" + std::to_string(t) + "-" + std::to_string(i)}))
          ++failed_writes;
        auto clip = backend_->read();
        // Three layers are opened in turn: the result, the optional clip, and the kind of clip. A
        // failure at any of them leaves a null pointer and counts as a bad read.
        const auto* text = clip && *clip ? std::get_if<clipboard::TextClip>(&**clip) : nullptr;
        // Another worker may have written since, so the text need not be this thread's own; the
        // leading w only shows that it is one of theirs.
        if (text == nullptr || !text->text.starts_with("w")) ++bad_reads;
        if (backend_->is_excluded()) ++bad_reads;
        const std::uint32_t now = *backend_->sequence_number();
        // The signed difference holds across a wrap of the counter: from 0xFFFFFFFF to 2 is +3,
        // where a plain comparison would see a step back. Equal values are fine.
        if (static_cast<std::int32_t>(now - last) < 0) ++bad_reads;
        last = now;
      }
    });
  }
  // Another program pastes meanwhile, and always finds one of the texts.
  int bad_pastes = 0;
  for (int i = 0; i < 10; ++i) {
    const auto pasted = session_.paste_with_xclip("UTF8_STRING");
    if (pasted && !(pasted->size() > 1 && (*pasted)[0] == 'w')) ++bad_pastes;
  }
  // The joins come before the checks, so the failure counts and the final counter no longer move.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(bad_reads, 0);
  EXPECT_EQ(bad_pastes, 0);
  ASSERT_TRUE(read_now());
  // 8 x 25 = 200 writes must give exactly 200 steps: none lost between threads, and none added by
  // the reads or pastes.
  EXPECT_EQ(*backend_->sequence_number(), start + threads * writes_each);
}

}  // namespace
