#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace velmoranth_core::platform::fake {

// Credentials in memory. `refuse_puts` / `refuse_gets` make every later call of that kind fail, as a locked
// or absent store does; `puts` counts the put calls that reached the store, refused ones included.
class FakeCredentialStore final : public CredentialStore {
 public:
  util::Status put(std::string_view service, std::string_view user, std::string_view secret) override;
  util::Result<std::string> get(std::string_view service, std::string_view user) override;
  util::Status remove(std::string_view service, std::string_view user) override;

  void refuse_puts(bool refuse);
  void refuse_gets(bool refuse);
  int puts() const;
  // The stored secret, read without counting as a call.
  std::optional<std::string> secret(std::string_view service, std::string_view user) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
  bool refuse_puts_ = false;
  bool refuse_gets_ = false;
  int puts_ = 0;
};

}  // namespace velmoranth_core::platform::fake
