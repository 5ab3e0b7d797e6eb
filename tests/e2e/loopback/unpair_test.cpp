// Step 7 of the loopback scenario: an unpairing that B hears of, and one that B does not, which B learns of
// at its next send.
#include <gtest/gtest.h>

#include "clipboard/captured_clip.hpp"
#include "engine/net/secure_request.hpp"
#include "engine/devices/peer_ops.hpp"
#include "engine/devices/unpair.hpp"
#include "loopback/scenario_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_e2e::LoopbackScenario;

using Step7Unpairing = LoopbackScenario;

TEST_F(Step7Unpairing, BForgetsAWhenToldAndLearnsItAtItsNextSendWhenNot) {
  ASSERT_NO_FATAL_FAILURE(pair());

  // A unpairs B: it forgets B and tells it.
  a.runtime.block_on(vm::engine::unpair_device(a.engine(), b.id()));
  ASSERT_TRUE(eventually([&] { return !b.paired_peer(a.id()) && !a.paired_peer(b.id()); }))
      << "B still holds A as paired";

  // Paired again; then A forgets B without reaching it.
  ASSERT_NO_FATAL_FAILURE(pair());
  vm::engine::forget_peer(a.engine(), b.id());
  b.clipboard->copy(vm::clipboard::TextClip{"sent after A forgot B"});
  ASSERT_TRUE(eventually([&] {
    const auto row = b.device_row(a.id());
    return row && row->lastError == vm::engine::net::unpaired_by_peer;
  })) << "B does not show that A unpaired it";
  EXPECT_FALSE(text_entry(a, "sent after A forgot B"))
      << "A took a clip from a device it no longer pairs with";
}

}  // namespace
