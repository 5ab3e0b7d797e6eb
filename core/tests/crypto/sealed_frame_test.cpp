/*
 * Checks sealing and opening of frames made of a 4-byte length, a 12-byte nonce, the ciphertext
 * and a 16-byte tag. Most tests seal with a cipher built from a repeated key byte, drop the length
 * with body_of and open the rest under the same or altered associated data. That data ties a frame
 * to its sender and, for chunks, to clip and index, and a mismatch must fail just like a damaged
 * byte. Further tests cover reuse of one buffer, use from several threads, key lengths and a
 * random source that fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "bytes.hpp"
#include "crypto/sealed_frame.hpp"
#include "platform/fake/random.hpp"
#include "util/base64.hpp"

using namespace velmoranth_core;
using crypto::open_frame;
using crypto::seal_frame;
using crypto::SessionCipher;
using crypto_test::bytes_of;
using platform::fake::FakeRandom;

namespace {

constexpr std::string_view device_id = "6f1c2a9e-5b7d-4c3e-9a1f-2d8e7b6c5a40";
constexpr std::string_view clip_id = "0b9d8c7e-1f2a-4b3c-8d4e-5f6a7b8c9d0e";

// The key is one byte repeated 32 times, so equal fills give interchangeable ciphers and different
// fills give different keys. The length always fits, which is why the result is unwrapped without
// a check.
std::shared_ptr<const SessionCipher> cipher_of(std::uint8_t fill) {
  const std::vector<std::uint8_t> key(32, fill);
  return std::move(crypto::session_cipher_from_key(key)).value();
}

// Returns a copy without the length field. Tests may therefore damage or consume the body and
// still take a fresh one from the same frame.
util::ByteBuffer body_of(const crypto::SealedFrame& frame) { return {frame.begin() + 4, frame.end()}; }

std::vector<std::uint8_t> plaintext_of(const crypto::OpenedBody& opened) {
  return {opened.plaintext().begin(), opened.plaintext().end()};
}

// Reads the length with the high byte first. A plaintext of 262,145 bytes gives 262,173, stored as
// 00 04 00 1D.
std::uint32_t length_field(const crypto::SealedFrame& frame) {
  return (std::uint32_t{frame[0]} << 24) | (std::uint32_t{frame[1]} << 16) | (std::uint32_t{frame[2]} << 8) |
         frame[3];
}

}  // namespace

TEST(SealedFrame, EmptyPlaintextIsA32ByteFrame) {
  const auto cipher = cipher_of(1);
  const auto frame = seal_frame(*cipher, device_id, std::span<const std::uint8_t>());
  ASSERT_EQ(frame.size(), 32u);
  // The field counts nonce and tag, 12 + 16 = 28, and leaves out its own four bytes; with them the
  // frame has 32.
  EXPECT_EQ(length_field(frame), 28u);
  const auto opened = open_frame(*cipher, device_id, body_of(frame));
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  EXPECT_TRUE(opened->plaintext().empty());
}

TEST(SealedFrame, RoundTripsAWholeChunkWithinOneExactAllocation) {
  const auto cipher = cipher_of(2);
  std::vector<std::uint8_t> chunk(262'144 + 1);
  // Neighbouring bytes differ (7, 38, 69 and so on), so text shifted by a few bytes would not pass
  // as equal.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const auto aad = crypto::chunk_aad(device_id, clip_id, 5);
  const auto frame = seal_frame(*cipher, aad, chunk);
  EXPECT_EQ(frame.size(), chunk.size() + 32);
  // No spare capacity: the room for length, nonce and tag has to be counted in from the start,
  // because a buffer that grew on the way would usually end up larger than its content.
  EXPECT_EQ(frame.capacity(), frame.size());
  EXPECT_EQ(length_field(frame), chunk.size() + 28);

  auto body = body_of(frame);
  // The address is noted before the move, as body must not be relied on afterwards. The plaintext
  // is expected 12 bytes in, right behind the nonce, which rules out a copy to another buffer.
  const auto* buffer = body.data();
  const auto opened = open_frame(*cipher, aad, std::move(body));
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  EXPECT_EQ(plaintext_of(*opened), chunk);
  EXPECT_EQ(opened->plaintext().data(), buffer + 12) << "the plaintext must stay where it was received";
}

TEST(SealedFrame, SameInputSealsToDifferentFramesThatBothOpen) {
  const auto cipher = cipher_of(3);
  const auto message = bytes_of(R"({"type":"unpair"})");
  const auto first = seal_frame(*cipher, device_id, message);
  const auto second = seal_frame(*cipher, device_id, message);
  // Only the nonce can tell the two calls apart, since key, associated data and message are the
  // same.
  EXPECT_NE(first, second);
  for (const auto* frame : {&first, &second}) {
    const auto opened = open_frame(*cipher, device_id, body_of(*frame));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(plaintext_of(*opened), message);
  }
}

// A transfer seals every chunk with one context into one buffer: after the first frame nothing is
// allocated, yet each frame draws its own nonce from the source.
TEST(SealedFrame, AContextSealsFrameAfterFrameIntoOneBufferWithANonceEach) {
  const auto cipher = cipher_of(10);
  crypto::FrameContext sealing(*cipher);
  crypto::FrameContext opening(*cipher);
  FakeRandom random;
  // Declared outside the loop so that each round writes into the same buffer. The first frame is
  // the largest, 70,032 bytes, and the last needs 1,032, so no later round has a reason to grow
  // it.
  crypto::SealedFrame frame;
  const std::uint8_t* first_buffer = nullptr;
  std::vector<std::vector<std::uint8_t>> nonces;
  for (std::uint64_t index = 0; index < 4; ++index) {
    const std::vector<std::uint8_t> nonce(12, static_cast<std::uint8_t>(0xA0 + index));
    random.push(nonce);
    // The last chunk of a file is shorter: the buffer keeps its room.
    const std::vector<std::uint8_t> chunk(index == 3 ? 1000 : 70'000, static_cast<std::uint8_t>(index));
    const auto aad = crypto::chunk_aad(device_id, clip_id, index);
    sealing.seal(aad, chunk, frame, random);
    // The address is known only after the first seal, which makes the allocation; the comparison
    // starts to mean something from the second round.
    if (index == 0) first_buffer = frame.data();
    EXPECT_EQ(frame.data(), first_buffer) << index;
    ASSERT_EQ(frame.size(), chunk.size() + 32) << index;
    EXPECT_EQ(length_field(frame), chunk.size() + 28) << index;
    // Bytes 4 to 15 of the frame are the nonce. It must be the one queued for this round, so
    // neither an old nonce nor a counter inside the context can have been used.
    nonces.emplace_back(frame.begin() + 4, frame.begin() + 16);
    EXPECT_EQ(nonces.back(), nonce) << index;

    auto body = body_of(frame);
    // This call decrypts inside body and returns a view into it, so body has to outlive opened.
    const auto opened = opening.open(aad, body);
    ASSERT_TRUE(opened.ok()) << index << ": " << opened.error().full();
    EXPECT_EQ(std::vector<std::uint8_t>(opened->begin(), opened->end()), chunk) << index;
    EXPECT_EQ(opened->data(), body.data() + 12) << index;
  }
  // A frame that fails to open leaves nothing of its text behind, and the context opens the next one.
  auto body = body_of(frame);
  // The last byte belongs to the tag, so the ciphertext itself is intact and only the
  // authentication can fail.
  body.back() ^= 0x01;
  const auto refused = opening.open(crypto::chunk_aad(device_id, clip_id, 3), body);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().outer(), "decrypt failed");
  // The whole body is zeroed, nonce and tag included. That is why a fresh copy is taken from the
  // frame before the next attempt.
  EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](std::uint8_t byte) { return byte == 0; }));
  body = body_of(frame);
  EXPECT_TRUE(opening.open(crypto::chunk_aad(device_id, clip_id, 3), body).ok());
}

TEST(SealedFrame, ShortBodiesAreRefusedBeforeAnyDecryption) {
  const auto cipher = cipher_of(4);
  // 27 is one byte less than nonce and tag need together, so these sizes cannot hold even an empty
  // message.
  for (const std::size_t size : {0u, 1u, 27u}) {
    const auto opened = open_frame(*cipher, device_id, util::ByteBuffer(size, 0));
    ASSERT_FALSE(opened.ok()) << size;
    EXPECT_EQ(opened.error().outer(), "ciphertext too short") << size;
  }
  // 28 bytes are just enough for an empty message, so this body passes the length check and fails
  // at the tag instead. The two error texts mark that border.
  const auto opened = open_frame(*cipher, device_id, util::ByteBuffer(28, 0));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().outer(), "decrypt failed");
}

TEST(SealedFrame, AnyChangeOfBytesKeyOrAssociatedDataFailsToOpen) {
  const auto cipher = cipher_of(5);
  const auto message = bytes_of(R"({"type":"clip","id":"x"})");
  const auto frame = seal_frame(*cipher, device_id, message);
  // Offsets count from the nonce, not from the start of the frame: 0 is in the nonce, 12 is the
  // first ciphertext byte and body_size - 1 the last byte of the tag.
  auto flipped = [&](std::size_t body_offset) {
    auto body = body_of(frame);
    body[body_offset] ^= 0x01;
    return body;
  };
  const std::size_t body_size = frame.size() - 4;

  struct Case {
    const char* name;
    std::shared_ptr<const SessionCipher> cipher;
    std::string aad;
    util::ByteBuffer body;
  };
  const Case cases[] = {
      {"nonce bit", cipher, std::string(device_id), flipped(0)},
      {"ciphertext bit", cipher, std::string(device_id), flipped(12)},
      {"last tag bit", cipher, std::string(device_id), flipped(body_size - 1)},
      {"tag moved off", cipher, std::string(device_id), util::ByteBuffer(frame.begin() + 4, frame.end() - 1)},
      {"other device id", cipher, "6f1c2a9e-5b7d-4c3e-9a1f-2d8e7b6c5a41", body_of(frame)},
      {"no associated data", cipher, "", body_of(frame)},
      {"other key", cipher_of(6), std::string(device_id), body_of(frame)},
  };
  for (const auto& c : cases) {
    const auto opened = open_frame(*c.cipher, c.aad, c.body);
    ASSERT_FALSE(opened.ok()) << c.name;
    // The message is the same whatever was altered, so it does not tell which part was wrong.
    EXPECT_EQ(opened.error().outer(), "decrypt failed") << c.name;
  }
}

TEST(SealedFrame, ChunksOpenOnlyUnderTheirOwnSenderClipAndIndex) {
  EXPECT_EQ(crypto::chunk_aad("dev", "clip", 0), "dev:clip:0");
  EXPECT_EQ(crypto::chunk_aad("dev", "clip", 2), "dev:clip:2");
  // A chunk's index is its file offset divided by the chunk size: 786,432 / 262,144 = 3.
  EXPECT_EQ(crypto::chunk_aad("dev", "clip", 786'432 / 262'144), "dev:clip:3");
  EXPECT_EQ(crypto::chunk_aad("dev", "clip", UINT64_MAX), "dev:clip:18446744073709551615");

  const auto cipher = cipher_of(7);
  const auto chunk = bytes_of("file bytes of chunk three");
  const auto frame = seal_frame(*cipher, crypto::chunk_aad(device_id, clip_id, 3), chunk);
  const auto opened = open_frame(*cipher, crypto::chunk_aad(device_id, clip_id, 3), body_of(frame));
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(plaintext_of(*opened), chunk);

  // Each entry differs from the sealing context in one respect: index, clip or sender. The last is
  // the bare device id, which the message tests above use as associated data, so a chunk cannot be
  // opened as a message either.
  const std::string elsewhere[] = {
      crypto::chunk_aad(device_id, clip_id, 2),
      crypto::chunk_aad(device_id, clip_id, 4),
      crypto::chunk_aad(device_id, "0b9d8c7e-1f2a-4b3c-8d4e-5f6a7b8c9d0f", 3),
      crypto::chunk_aad("6f1c2a9e-5b7d-4c3e-9a1f-2d8e7b6c5a41", clip_id, 3),
      std::string(device_id),
  };
  for (const auto& aad : elsewhere) {
    const auto moved = open_frame(*cipher, aad, body_of(frame));
    ASSERT_FALSE(moved.ok()) << aad;
    EXPECT_EQ(moved.error().outer(), "decrypt failed") << aad;
  }
}

TEST(SealedFrame, CipherIsBuiltOnlyFromExactly32KeyBytes) {
  const auto key = std::vector<std::uint8_t>(32, 0x5A);
  const auto text = util::base64_encode(key);
  // 32 bytes fill ten groups of three and two bytes of an eleventh, which gives 44 characters with
  // one "=" at the end.
  ASSERT_EQ(text.size(), 44u);
  const auto from_text = crypto::session_cipher_from_key_text(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error().full();
  // The text form and the bytes build the same cipher.
  const auto frame = seal_frame(**from_text, device_id, bytes_of("hello"));
  EXPECT_TRUE(open_frame(*cipher_of(0x5A), device_id, body_of(frame)).ok());

  struct Case {
    const char* name;
    std::string text;
    std::string_view full;
  };
  // Keys of 31 and 33 bytes also encode to 44 characters, so the length has to be checked after
  // decoding. Text without its padding is refused as base64 before any length is looked at.
  const Case cases[] = {
      {"31 bytes", util::base64_encode(std::vector<std::uint8_t>(31, 1)), "key length"},
      {"33 bytes", util::base64_encode(std::vector<std::uint8_t>(33, 1)), "key length"},
      {"empty", "", "key length"},
      {"not base64", "!" + text.substr(1), "key base64: invalid base64"},
      {"no padding", text.substr(0, 43), "key base64: invalid base64"},
  };
  for (const auto& c : cases) {
    const auto cipher = crypto::session_cipher_from_key_text(c.text);
    ASSERT_FALSE(cipher.ok()) << c.name;
    EXPECT_EQ(cipher.error().full(), c.full) << c.name;
  }
  for (const std::size_t size : {31u, 33u}) {
    const auto cipher = crypto::session_cipher_from_key(std::vector<std::uint8_t>(size, 1));
    ASSERT_FALSE(cipher.ok());
    EXPECT_EQ(cipher.error().outer(), "key length");
  }
}

// The sending task and the chunk reader seal and open with one cipher at the same time; a context shared
// between them would mix nonces and tags and make frames fail to open.
TEST(SealedFrame, OneCipherServesSeveralThreadsAtOnce) {
  const auto cipher = cipher_of(8);
  // Worker threads only count failures here, and the single expectation runs after they have
  // finished.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the cipher and the
    // counter are shared by reference.
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < 300; ++i) {
        const auto aad = crypto::chunk_aad(device_id, clip_id, i);
        // Size and fill depend on the thread, from 1,000 bytes up to 1000 + 291 + 299 = 1,590, so
        // text that ended up in another thread's frame would be noticed.
        std::vector<std::uint8_t> chunk(1000 + static_cast<std::size_t>(t) * 97 + i,
                                        static_cast<std::uint8_t>(t));
        const auto opened = open_frame(*cipher, aad, body_of(seal_frame(*cipher, aad, chunk)));
        if (!opened.ok() || plaintext_of(*opened) != chunk) ++failures;
      }
    });
  }
  // The joins must come before the counter is read and before the captured locals go out of scope.
  // Destroying a thread that is still joinable would also end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(SealedFrameDeathTest, StopsWhenTheRandomSourceDeliversNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto cipher = cipher_of(9);
  FakeRandom random;
  random.fail_next();
  // Without a nonce there is no frame to return, so sealing has to end the process. The pattern is
  // matched against what the child process writes to stderr.
  EXPECT_DEATH(seal_frame(*cipher, device_id, bytes_of("x"), random),
               "fatal: random source: fake generator: no entropy");
}
