#pragma once

#include <string>
#include <string_view>

namespace velmoranth_desktop_lib::host {

// Whether a snapshot's JSON text carries the history: a top-level member "history" that is a list. Pushes
// whose history did not change leave it out (or null), and a page then keeps the list it has.
bool carries_history(std::string_view snapshot_json);

// The snapshots a page has not been given yet, as few as leave it in the same state as all of them would:
// the last one that carried the history, and the latest one when it came after that one without it. An
// empty text holds nothing; the texts keep their room from one holding to the next.
struct HeldSnapshots {
  std::string with_history;
  std::string latest;
};

void hold_snapshot(HeldSnapshots& held, std::string_view snapshot_json);

// Hands the held snapshots, oldest first, to `deliver`, and holds nothing after.
template <typename Deliver>
void release_held(HeldSnapshots& held, Deliver&& deliver) {
  for (std::string* text : {&held.with_history, &held.latest}) {
    if (text->empty()) continue;
    deliver(std::string_view(*text));
    text->clear();
  }
}

}  // namespace velmoranth_desktop_lib::host
