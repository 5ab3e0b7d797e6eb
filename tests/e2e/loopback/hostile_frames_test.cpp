// Step 8 of the loopback scenario: what a hostile host writes to B changes nothing on B.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/identity.hpp"
#include "engine_net/raw_peer.hpp"
#include "loopback/raw_frames.hpp"
#include "loopback/scenario_fixture.hpp"
#include "protocol/hello.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using velmoranth_e2e::LoopbackScenario;
using vm::protocol::Plain;

using Step8HostileFrames = LoopbackScenario;

// The one reply frame of an exchange, decoded; "closed" or "undecodable" when there was none.
std::string reply_code(velmoranth_test::RawConnection& conn) {
  const auto body = conn.read_frame();
  // The cases are told apart in order: no frame, a frame that does not decode, an error, whose own
  // code is returned, then an ack. "other" therefore means a valid reply of a different kind.
  if (!body) return "closed";
  const auto reply = vm::protocol::decode_plain(*body);
  if (!reply) return "undecodable";
  if (const auto* error = std::get_if<Plain::Error>(&reply->message)) return error->code;
  if (std::holds_alternative<Plain::Ack>(reply->message)) return "ack";
  return "other";
}

TEST_F(Step8HostileFrames, ChangeNothingOnB) {
  ASSERT_NO_FATAL_FAILURE(pair());
  const auto key = vm::util::base64_decode(b.paired_peer(a.id())->key);
  ASSERT_TRUE(key);
  // Taken after the pairing, so A is already among the peers and the closing comparisons cover
  // just what the frames below did.
  const auto history_before = b.history();
  const auto peers_before = b.engine().with_state([](const auto& state) { return state.config.peers; });

  {
    SCOPED_TRACE("a frame sealed under a wrong key");
    auto conn = velmoranth_test::raw_connect(b.endpoint());
    // The frame carries A's real id with a key of 32 bytes 0x5a, so the sender is one B knows and
    // the key is what fails.
    ASSERT_TRUE(conn.send(
        velmoranth_e2e::sealed_exchange(a.id(), std::vector<std::uint8_t>(32, 0x5a),
                                        vm::protocol::encode_secure_msg(velmoranth_e2e::planted_text_clip(
                                            "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", a.id())))));
    EXPECT_EQ(reply_code(conn), "decrypt_failed");
  }
  {
    SCOPED_TRACE("a header announcing one byte over 16 MiB");
    auto conn = velmoranth_test::raw_connect(b.endpoint());
    // 16 MiB is 16,777,216 bytes, so this is the first length past it. No body follows: B has to
    // hang up on the announced length alone.
    ASSERT_TRUE(conn.send(velmoranth_test::header_of(16'777'217)));
    EXPECT_TRUE(conn.closed_by_peer()) << "B kept the connection open";
    // A second connection shows that B still accepts and answers after closing the first.
    auto probe = velmoranth_test::raw_connect(b.endpoint());
    const Plain hello{vm::protocol::hello_message(vm::engine::local_identity(a.engine()))};
    ASSERT_TRUE(probe.send_frame(vm::protocol::encode_plain(hello)));
    const auto answer = probe.read_frame();
    ASSERT_TRUE(answer) << "B no longer answers a hello";
    const auto decoded = vm::protocol::decode_plain(*answer);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(std::holds_alternative<Plain::Hello>(decoded->message));
    EXPECT_EQ(std::get<Plain::Hello>(decoded->message).id, b.id());
  }
  {
    SCOPED_TRACE("a sealed clip whose id climbs out of B's folders");
    auto conn = velmoranth_test::raw_connect(b.endpoint());
    // Sealed under the pairing's true key, so the refusal comes from the id inside and not from
    // decryption.
    ASSERT_TRUE(conn.send(velmoranth_e2e::sealed_exchange(
        a.id(), *key,
        vm::protocol::encode_secure_msg(velmoranth_e2e::planted_text_clip("../../x", a.id())))));
    EXPECT_EQ(reply_code(conn), "bad_request");
    // Each folder is a possible base for a path built from the id. From data/media, "../../x"
    // lands beside data; from data or downloads it lands one level above the device's own folder.
    for (const fs::path& folder : {b.data_dir(), b.data_dir() / "media", b.download_dir()}) {
      EXPECT_FALSE(fs::exists(folder / "../../x")) << folder;
      EXPECT_FALSE(fs::exists(folder / "../../x.png")) << folder;
    }
  }
  EXPECT_EQ(b.history(), history_before);
  EXPECT_EQ(b.engine().with_state([](const auto& state) { return state.config.peers; }), peers_before);
  // Nothing is copied on A in this test, so a write here would mean that a planted text got
  // through.
  EXPECT_TRUE(b.clipboard->writes().empty());
}

}  // namespace
