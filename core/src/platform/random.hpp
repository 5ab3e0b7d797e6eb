#pragma once

#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// A source of cryptographically strong random bytes. Nonces, key scalars and ids come from here, so tests
// can make them deterministic.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual util::Status fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's generator (getrandom on Linux; BCryptGenRandom on Windows). Lives for the process.
RandomSource& system_random();

}  // namespace velmoranth_core::platform
