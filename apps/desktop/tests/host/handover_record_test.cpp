/*
 * Checks the record in which a program start's arguments and working folder are passed on: a
 * length of four bytes, highest first, followed by that many bytes of JSON. The writer is tested
 * against the reader, then the reader is given hand-made bytes that it must refuse. A reader keeps
 * what it has been fed, so each separate record gets a new one.
 */
#include <gtest/gtest.h>

#include <string>

#include "instance/handover_record.hpp"

using namespace velmoranth_desktop_lib::instance;
using State = HandoverReader::State;

namespace {

// Frames any text, valid or not, which encode_handover would not produce. For "hello there", 11
// bytes long, the prefix is 00 00 00 0B.
std::string framed(std::string_view json) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((json.size() >> shift) & 0xFF));
  return out + std::string(json);
}

}  // namespace

TEST(HandoverRecord, RoundTripsWhateverArrivesInPieces) {
  const Handover handover{{"/opt/velmoranth/velmoranth", "--hidden", "이름 있는 인수"}, "/home/kim/작업"};
  const std::string bytes = encode_handover(handover);
  EXPECT_EQ(bytes.substr(4),
            R"({"args":["/opt/velmoranth/velmoranth","--hidden","이름 있는 인수"],"cwd":"/home/kim/작업"})");

  HandoverReader reader;
  // Feeding single bytes splits the length prefix and the Korean letters too. Only the last byte
  // may complete the record.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    ASSERT_EQ(reader.feed(bytes.substr(i, 1)), State::NeedMore);
  ASSERT_EQ(reader.feed(bytes.substr(bytes.size() - 1)), State::Complete);
  EXPECT_EQ(reader.record(), handover);
}

TEST(HandoverRecord, CarriesBytesThatAreNotUtf8AsReplacements) {
  HandoverReader reader;
  // The literal is broken before the b because a hex escape takes in every hex digit that follows
  // it.
  ASSERT_EQ(reader.feed(encode_handover({{"a\xff"
                                          "b"},
                                         "/tmp/\xc3"})),
            State::Complete);
  EXPECT_EQ(reader.record(), (Handover{{"a\xEF\xBF\xBD"
                                        "b"},
                                       "/tmp/\xEF\xBF\xBD"}));
}

// The argument alone fills the limit, so the JSON around it would pass it. The arguments are
// dropped whole, not shortened, and the working folder still arrives.
TEST(HandoverRecord, ArgumentsThatWouldPassTheLimitAreLeftOut) {
  const Handover huge{{std::string(handover_limit, 'x')}, "/home/kim"};
  const std::string bytes = encode_handover(huge);
  HandoverReader reader;
  ASSERT_EQ(reader.feed(bytes), State::Complete);
  EXPECT_EQ(reader.record(), (Handover{{}, "/home/kim"}));
}

TEST(HandoverRecord, RefusesWhatIsNotOneRecord) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not JSON", framed("hello there")},
      {"an array", framed(R"(["a"])")},
      {"no working folder", framed(R"({"args":[]})")},
      {"arguments not texts", framed(R"({"args":[1],"cwd":"/"})")},
      {"a duplicate member", framed(R"({"args":[],"cwd":"/","cwd":"/x"})")},
      {"bytes after the record", framed(R"({"args":[],"cwd":"/"})") + "x"},
      {"invalid UTF-8 in the JSON", framed("{\"args\":[\"\xff\"],\"cwd\":\"/\"}")},
  };
  for (const auto& c : cases) {
    HandoverReader reader;
    EXPECT_EQ(reader.feed(c.bytes), State::Invalid) << c.what;
  }
}

TEST(HandoverRecord, ALengthOverTheLimitIsRefusedBeforeAnyBody) {
  HandoverReader at_limit;
  // 00 01 00 00 is 65536, the largest length accepted; one more is refused from the prefix alone.
  // The explicit size of 4 is needed because the first byte is a null, which would otherwise end
  // the text.
  EXPECT_EQ(at_limit.feed(std::string("\x00\x01\x00\x00", 4)), State::NeedMore);
  HandoverReader over;
  EXPECT_EQ(over.feed(std::string("\x00\x01\x00\x01", 4)), State::Invalid);
  HandoverReader far_over;
  EXPECT_EQ(far_over.feed(std::string("\xff\xff\xff\xff", 4)), State::Invalid);
}
