// Which snapshots a hidden page still needs: the history member is found only where it is one, whatever
// the texts around it hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bridge/held_snapshots.hpp"

namespace host = velmoranth_desktop_lib::host;

TEST(HeldSnapshots, TheHistoryIsCarriedOnlyByATopLevelListMember) {
  struct Case {
    const char* json;
    bool carried;
  };
  const Case cases[] = {
      {R"({"me":{},"history":[],"historyRev":1})", true},
      {R"({ "history" : [ {"id":"a"} ] })", true},
      {R"({"me":{},"historyRev":1})", false},
      {R"({"history":null,"historyRev":1})", false},
      // Texts and nested members that look like the member.
      {R"({"me":{"name":"\"history\":[1]"},"historyRev":1})", false},
      {R"({"me":{"name":"a\\"},"history":[1]})", true},
      {R"({"settings":{"history":[1]},"historyRev":1})", false},
      {R"({"devices":["history",{"history":[]}],"historyRev":1})", false},
      {R"({"note":"history","x":["history"]})", false},
      {R"({"me":"unterminated)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::carries_history(c.json), c.carried) << c.json;
}

// At most two snapshots come back, oldest first. With with_1, plain_a, plain_b held, plain_b
// replaces plain_a but with_1 stays, as plain_b lacks the history. A later with_2 makes all before
// it needless.
TEST(HeldSnapshots, KeepTheLastWithTheHistoryAndTheLatestAfterIt) {
  struct Case {
    std::vector<std::string> held;
    std::vector<std::string> released;
  };
  const std::string with_1 = R"({"history":[1]})";
  const std::string with_2 = R"({"history":[2]})";
  const std::string plain_a = R"({"n":"a"})";
  const std::string plain_b = R"({"n":"b"})";
  const Case cases[] = {
      {{}, {}},
      {{plain_a, plain_b}, {plain_b}},
      {{with_1, plain_a, plain_b}, {with_1, plain_b}},
      {{plain_a, with_1}, {with_1}},
      {{with_1, plain_a, with_2}, {with_2}},
      {{with_1, with_2, plain_a}, {with_2, plain_a}},
  };
  // One object serves all rows, so a snapshot left over from one row would also spoil the next.
  host::HeldSnapshots held;
  for (const Case& c : cases) {
    for (const std::string& snapshot : c.held) host::hold_snapshot(held, snapshot);
    std::vector<std::string> released;
    // The view is copied into a string of its own, so the list does not depend on how long the
    // held text lives.
    host::release_held(held, [&](std::string_view snapshot) { released.emplace_back(snapshot); });
    EXPECT_EQ(released, c.released) << c.held.size();
    // Nothing stays for the next round.
    host::release_held(held, [&](std::string_view) { ADD_FAILURE() << "released twice"; });
  }
}
