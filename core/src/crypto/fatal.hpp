#pragma once

#include <string_view>

namespace velmoranth_core::crypto::detail {

// Stops the program. For the few failures that leave no safe way on: a random source that delivers nothing
// (a reused or predictable nonce would break every frame sealed under the key) or a cipher library that
// refuses inputs it is documented to take. `what` names the step and never carries key material.
[[noreturn]] void fatal(std::string_view what);

}  // namespace velmoranth_core::crypto::detail
