#include <gtest/gtest.h>

#include <future>
#include <stop_token>

#include "platform/system_clipboard.hpp"
#include "support/log_capture.hpp"
#include "support/x11_clipboard_fixture.hpp"

using namespace velmoranth_desktop_lib::platform;
using namespace velmoranth_core;
using clipboard::CapturedClip;

namespace {

constexpr std::string_view log_target = "velmoranth_desktop_lib::platform";

std::optional<CapturedClip> read_now(clipboard::ClipboardBackend& board) {
  auto clip = board.read();
  EXPECT_TRUE(clip);
  return clip ? std::move(*clip) : std::nullopt;
}

void expect_working_clipboard(clipboard::ClipboardBackend& board) {
  const auto before = board.sequence_number();
  ASSERT_TRUE(before);
  ASSERT_TRUE(board.write(clipboard::RichClip{"t", "<b>t</b>", std::nullopt}));
  EXPECT_EQ(board.sequence_number(), *before + 1);
  EXPECT_EQ(read_now(board), CapturedClip(clipboard::RichClip{"t", "<b>t</b>", std::nullopt}));
  EXPECT_FALSE(board.is_excluded());
}

TEST(SystemClipboard, WithoutDisplayTheClipboardStaysInProcess) {
  for (const std::string display : {"", ":65001"}) {
    velmoranth_test::LogCapture log;
    auto board = make_system_clipboard({display, velmoranth_test::patient_limits()});
    EXPECT_EQ(log.messages(log_target).size(), 1u) << display;
    expect_working_clipboard(*board);
    EXPECT_EQ(log.messages(log_target).size(), 1u) << display;
  }
}

TEST(SystemClipboard, DisplayGoingAwaySwitchesToInProcess) {
  velmoranth_test::XSession session;
  velmoranth_test::LogCapture log;
  auto board = make_system_clipboard({session.display(), velmoranth_test::patient_limits()});
  ASSERT_TRUE(board->write(clipboard::TextClip{"on the display"}));
  EXPECT_EQ(session.paste_with_xclip("UTF8_STRING"), velmoranth_test::bytes_of("on the display"));
  const std::uint32_t counter = *board->sequence_number();
  EXPECT_TRUE(log.messages(log_target).empty());

  session.stop_display();
  // The clipboard the display held is gone with it.
  EXPECT_EQ(read_now(*board), std::nullopt);
  EXPECT_GT(*board->sequence_number(), counter);
  expect_working_clipboard(*board);
  EXPECT_EQ(log.messages(log_target).size(), 1u);
}

// The wait for a change has no end of its own: the display's going away must end it, and from then on the
// clipboard in process, which tells of no changes, is polled.
TEST(SystemClipboard, DisplayGoingAwayEndsAWaitForAChange) {
  velmoranth_test::XSession session;
  velmoranth_test::LogCapture log;
  auto board = make_system_clipboard({session.display(), velmoranth_test::patient_limits()});
  const std::uint32_t counter = *board->sequence_number();
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return board->wait_for_change(counter, stop.get_token()); });

  session.stop_display();
  const bool ended = waiting.wait_for(velmoranth_test::hang_limit) == std::future_status::ready;
  // Lets a wait that did not end go, so that a failure here does not hang the test.
  stop.request_stop();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(waiting.get());
  std::stop_source never;
  EXPECT_FALSE(board->wait_for_change(*board->sequence_number(), never.get_token()));
}

}  // namespace
