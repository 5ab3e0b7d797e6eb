#include <windows.h>
#include <bcrypt.h>
#include <ntsecapi.h>
#include <winternl.h>

#include <limits>
#include <system_error>

#include "platform/random.hpp"

namespace velmoranth_core::platform {

namespace {

class WindowsRandom final : public RandomSource {
 public:
  util::Status fill(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const auto piece = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max()));
      const NTSTATUS status =
          BCryptGenRandom(nullptr, out.data() + done, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      // Older systems without the system-preferred generator still have the advapi32 one.
      if (status < 0 && !RtlGenRandom(out.data() + done, piece)) {
        // The fallback reports no reason; the preferred generator's status says why it refused.
        const auto code = static_cast<int>(RtlNtStatusToDosError(status));
        return util::Error::from_os(std::error_code(code, std::system_category())).context("BCryptGenRandom");
      }
      done += piece;
    }
    return {};
  }
};

}  // namespace

RandomSource& system_random() {
  static WindowsRandom source;
  return source;
}

}  // namespace velmoranth_core::platform
