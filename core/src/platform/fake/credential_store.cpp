/*
 * Keeps secrets in a map behind one mutex, which each method holds for its whole body. The refusal
 * switches are tested before the map is touched, so a refused put leaves the stored secret as it
 * was.
 */
#include "platform/fake/credential_store.hpp"

namespace velmoranth_core::platform::fake {

namespace {

// A pair keeps ("a", "bc") and ("ab", "c") apart, which plainly joined names would not.
std::pair<std::string, std::string> key_of(std::string_view service, std::string_view user) {
  return {std::string(service), std::string(user)};
}

// Shaped like the system stores' refusals: what refused, then the system's reason.
util::Error locked() {
  return util::Error(util::ErrorKind::Other, "the collection is locked").context("credential store");
}

util::Error missing() { return util::Error(util::ErrorKind::NotFound, "no such credential"); }

}  // namespace

util::Status FakeCredentialStore::put(std::string_view service, std::string_view user,
                                      std::string_view secret) {
  std::lock_guard lock(mutex_);
  // Has to stay ahead of the refusal check, or refused puts would go uncounted.
  ++puts_;
  if (refuse_puts_) return locked();
  secrets_[key_of(service, user)] = std::string(secret);
  return {};
}

util::Result<std::string> FakeCredentialStore::get(std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  // While gets are refused, an absent credential also gives Other instead of NotFound.
  if (refuse_gets_) return locked();
  const auto found = secrets_.find(key_of(service, user));
  if (found == secrets_.end()) return missing();
  return found->second;
}

util::Status FakeCredentialStore::remove(std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  // erase returns how many entries went, so one call both deletes and detects absence; neither
  // refusal switch applies here.
  if (secrets_.erase(key_of(service, user)) == 0) return missing();
  return {};
}

void FakeCredentialStore::refuse_puts(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_puts_ = refuse;
}

void FakeCredentialStore::refuse_gets(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_gets_ = refuse;
}

int FakeCredentialStore::puts() const {
  std::lock_guard lock(mutex_);
  return puts_;
}

std::optional<std::string> FakeCredentialStore::secret(std::string_view service,
                                                       std::string_view user) const {
  // Does not look at refuse_gets_, so a test can inspect the contents while get fails.
  std::lock_guard lock(mutex_);
  const auto found = secrets_.find(key_of(service, user));
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

std::size_t FakeCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return secrets_.size();
}

}  // namespace velmoranth_core::platform::fake
