#pragma once

#include <chrono>
#include <cstddef>

namespace velmoranth_desktop_lib::platform::x11 {

// Our own bounds on clipboard traffic with other programs, so that an owner that hangs or floods cannot
// stall a read or exhaust memory.
struct X11Limits {
  // No progress for this long ends a step: no answer to a conversion, no next chunk of an incremental
  // transfer we receive, no request for the next chunk of one we serve.
  std::chrono::milliseconds step{1000};
  // The whole of one read.
  std::chrono::milliseconds read{10000};
  // All the data one read takes in.
  std::size_t read_bytes = 256u * 1024 * 1024;
  // How long a write waits to see its own change of ownership counted before it returns anyway.
  std::chrono::milliseconds write_count{250};
};

}  // namespace velmoranth_desktop_lib::platform::x11
