#pragma once

#include <string>

namespace velmoranth_core::engine {

// A fresh random UUID version 4 text from the system's random source. A source that delivers nothing
// stops the program: an id made without randomness could collide with another device's.
std::string new_random_id();

}  // namespace velmoranth_core::engine
