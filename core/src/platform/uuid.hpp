#pragma once

#include <string>

#include "platform/random.hpp"
#include "util/result.hpp"

namespace velmoranth_core::platform {

// A random UUID version 4 from 16 bytes of `random`, with the version nibble 4 and the variant bits 10, as
// 36 lowercase hexadecimal characters in the 8-4-4-4-12 hyphenated form. Fails only when `random` does.
util::Result<std::string> new_uuid_v4(RandomSource& random);

}  // namespace velmoranth_core::platform
