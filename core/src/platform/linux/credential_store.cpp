#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/credential_store.hpp"

namespace velmoranth_core::platform {

namespace {

constexpr const char* secrets_name = "org.freedesktop.secrets";
// Only the owner check runs before we know a service is there; it answers from the bus itself.
constexpr int bus_call_timeout_ms = 2000;

struct GObjectFree {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueFree {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

util::Error refused(std::string message) { return util::Error(util::ErrorKind::Other, std::move(message)); }

util::Error from_gerror(GError* raw, const char* what) {
  const std::unique_ptr<GError, GErrorFree> error(raw);
  std::string message = what;
  if (error != nullptr) {
    message += ": ";
    message += error->message;
  }
  return refused(std::move(message));
}

const SecretSchema* schema() {
  static const SecretSchema value = {
      "dev.velmoranth.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &value;
}

std::unique_ptr<GHashTable, HashTableFree> attributes_of(const std::string& service,
                                                         const std::string& user) {
  std::unique_ptr<GHashTable, HashTableFree> table(
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("username"), g_strdup(user.c_str()));
  return table;
}

// GLib falls back to starting a bus of its own (dbus-launch) when the session has none; that would leave a
// stray daemon behind and can take seconds, so without a known session bus the store counts as absent.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
  struct stat info {};
  const std::string socket_path = std::string(runtime_dir) + "/bus";
  return ::stat(socket_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Opens the Secret Service only when it is running already. Asking for it by name would let the bus start
// an activatable keyring daemon, whose locked collection could then only be opened through a prompt.
util::Result<GPtr<SecretService>> open_running_service() {
  if (!session_bus_known()) return refused("Secret Service unavailable: no session bus");
  GError* error = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus == nullptr) return from_gerror(error, "Secret Service unavailable");
  // The shared connection would otherwise end the whole process when the session bus goes away.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", secrets_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      bus_call_timeout_ms, nullptr, &error);
  if (reply == nullptr) return from_gerror(error, "Secret Service unavailable");
  gboolean running = FALSE;
  g_variant_get(reply, "(b)", &running);
  g_variant_unref(reply);
  if (!running) return refused("Secret Service unavailable: not running");
  GPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error));
  if (service == nullptr) return from_gerror(error, "Secret Service unavailable");
  return service;
}

// The single credential filed under these names, or nullptr. Searching never unlocks anything.
util::Result<GPtr<SecretItem>> find_item(SecretService* service, const std::string& service_name,
                                         const std::string& user, SecretSearchFlags flags) {
  const auto attributes = attributes_of(service_name, user);
  GError* error = nullptr;
  std::unique_ptr<GList, ItemListFree> items(
      secret_service_search_sync(service, schema(), attributes.get(), flags, nullptr, &error));
  if (error != nullptr) return from_gerror(error, "Secret Service search");
  if (items == nullptr) return GPtr<SecretItem>();
  auto* item = static_cast<SecretItem*>(items->data);
  g_object_ref(item);
  return GPtr<SecretItem>(item);
}

class SecretServiceStore final : public CredentialStore {
 public:
  util::Status put(std::string_view service_name, std::string_view user, std::string_view secret) override {
    VM_TRY(const auto service, open_running_service());
    GError* error = nullptr;
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) return from_gerror(error, "Secret Service collection");
    // Creating a missing default collection, like unlocking one, needs the user at a prompt.
    if (collection == nullptr) return refused("Secret Service has no default collection");
    if (secret_collection_get_locked(collection.get())) return refused("Secret Service collection is locked");

    const std::string service_text(service_name);
    const std::string user_text(user);
    const auto attributes = attributes_of(service_text, user_text);
    const std::unique_ptr<SecretValue, ValueFree> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = "Velmoranth " + user_text;
    GPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(),
                                                  value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (item == nullptr) return from_gerror(error, "Secret Service store");
    return {};
  }

  util::Result<std::string> get(std::string_view service_name, std::string_view user) override {
    VM_TRY(const auto service, open_running_service());
    VM_TRY(const auto item, find_item(service.get(), std::string(service_name), std::string(user),
                                      SECRET_SEARCH_LOAD_SECRETS));
    if (item == nullptr) return util::Error(util::ErrorKind::NotFound, "no such credential");
    if (secret_item_get_locked(item.get())) return refused("Secret Service item is locked");
    const std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(item.get()));
    if (value == nullptr) return refused("Secret Service gave no secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  util::Status remove(std::string_view service_name, std::string_view user) override {
    VM_TRY(const auto service, open_running_service());
    VM_TRY(const auto item,
           find_item(service.get(), std::string(service_name), std::string(user), SECRET_SEARCH_NONE));
    if (item == nullptr) return util::Error(util::ErrorKind::NotFound, "no such credential");
    // Deleting from a locked collection may ask the service for a prompt.
    if (secret_item_get_locked(item.get())) return refused("Secret Service item is locked");
    GError* error = nullptr;
    if (!secret_item_delete_sync(item.get(), nullptr, &error))
      return from_gerror(error, "Secret Service delete");
    return {};
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace velmoranth_core::platform
