// Step 6 of the loopback scenario: a pin on A reaches B's copy, and what A copied before the pairing
// reaches B by history sync.
#include <gtest/gtest.h>

#include "clipboard/captured_clip.hpp"
#include "engine/sending/pin_entry.hpp"
#include "loopback/scenario_fixture.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_e2e::LoopbackScenario;
using vm::clipboard::TextClip;

using Step6HistoryAndPins = LoopbackScenario;

TEST_F(Step6HistoryAndPins, EarlierTextsArriveBySyncAndAPinOnAPinsBsCopy) {
  // Copied while A had no peer: nothing is sent then.
  a.clipboard->copy(TextClip{"copied before pairing, first"});
  ASSERT_TRUE(eventually([&] { return text_entry(a, "copied before pairing, first").has_value(); }));
  a.clipboard->copy(TextClip{"copied before pairing, second"});
  ASSERT_TRUE(eventually([&] { return text_entry(a, "copied before pairing, second").has_value(); }));

  ASSERT_NO_FATAL_FAILURE(pair());
  ASSERT_TRUE(eventually([&] {
    return text_entry(b, "copied before pairing, first") && text_entry(b, "copied before pairing, second");
  })) << "A's earlier texts never reached B by history sync";
  EXPECT_TRUE(b.clipboard->writes().empty()) << "a synced history entry must not reach the clipboard";

  a.clipboard->copy(TextClip{"worth keeping"});
  // A queues a copy for its peers before it lists it, so on a fast link B can have it first.
  ASSERT_TRUE(eventually([&] { return text_entry(a, "worth keeping") && text_entry(b, "worth keeping"); }));
  EXPECT_FALSE(text_entry(b, "worth keeping")->pinned);
  ASSERT_TRUE(vm::engine::set_pinned(a.engine(), text_entry(a, "worth keeping")->id, true));
  EXPECT_TRUE(eventually([&] { return text_entry(b, "worth keeping")->pinned; }))
      << "B's copy was not pinned";
  EXPECT_FALSE(text_entry(b, "copied before pairing, first")->pinned);
}

}  // namespace
