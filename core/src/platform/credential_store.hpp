#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// The system's store of secrets, one secret per (service, user name). Every call blocks and may run under
// the engine lock, so no backend ever prompts the user or waits for an unlock: a store that is absent or
// locked refuses at once.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Creates the credential or replaces its secret.
  virtual util::Status put(std::string_view service, std::string_view user, std::string_view secret) = 0;
  // The secret; an error of kind NotFound when there is no such credential.
  virtual util::Result<std::string> get(std::string_view service, std::string_view user) = 0;
  // Deletes the credential; an error of kind NotFound when there is none.
  virtual util::Status remove(std::string_view service, std::string_view user) = 0;
};

// The Credential Manager on Windows, the Secret Service on Linux. Lives for the process.
CredentialStore& system_credential_store();

// The name under which the Credential Manager files a credential: the user name, ".", the service.
inline std::string credential_target_name(std::string_view service, std::string_view user) {
  std::string name(user);
  name += '.';
  name += service;
  return name;
}

}  // namespace velmoranth_core::platform
