#pragma once

namespace velmoranth_core::platform {

// Keeps the C library's heap from holding on to what the program freed: large blocks (a history file's
// text, a received clip, a snapshot) go back to the system when they are freed, whatever thread made them,
// and the number of per-thread heaps stays small. Called first thing in main, before any thread starts.
void bound_heap_retention();

}  // namespace velmoranth_core::platform
