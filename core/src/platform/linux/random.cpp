/*
 * Fills buffers with random bytes from the kernel through one shared source.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/random.hpp"

namespace velmoranth_core::platform {

namespace {

class LinuxRandom final : public RandomSource {
 public:
  util::Status fill(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // One call may give fewer bytes than asked: after 256 of 300, done is 256 and the next round
      // asks for 44. An empty span makes no call.
      const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return util::Error::from_errno(errno).context("getrandom");
      }
      done += static_cast<std::size_t>(got);
    }
    return {};
  }
};

}  // namespace

RandomSource& system_random() {
  static LinuxRandom source;
  return source;
}

}  // namespace velmoranth_core::platform
