/*
 * Asks the desktop's file manager over D-Bus to show an item, using one connection kept between
 * calls. show_item holds the mutex throughout: it replaces a closed connection, checks that the
 * file manager's name is owned or activatable, then queues the request and flushes it. Connecting
 * and flushing are bounded by a CallTimer, the two checks by the timeout of the call itself.
 */
#include "platform/linux/file_manager_bus.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform::linux_desktop {

namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";

// The session bus's address, without the autolaunch that GLib would otherwise try (it may start a bus).
std::optional<std::string> session_bus_address() {
  // An empty variable counts as unset, and the socket in the runtime directory is tried next.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return std::string(address);
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return std::nullopt;
  const std::filesystem::path socket = std::filesystem::path(runtime_dir) / "bus";
  std::error_code failure;
  if (!std::filesystem::is_socket(socket, failure)) return std::nullopt;
  // D-Bus addresses give characters such as commas and semicolons a meaning of their own, so the
  // path is escaped; GLib allocates the result, which is freed once copied.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// Cancels a GIO call when the limit passes first.
class CallTimer {
 public:
  explicit CallTimer(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    // Started in the constructor's body, when the mutex, condition variable and flag that the
    // thread uses already exist.
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and a call that finished before this thread began
      // to wait: done_ is then already true and nothing is cancelled.
      if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;
  ~CallTimer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    // The join must come before the unref, since the thread may still cancel the object until it
    // has ended.
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// Takes ownership of the error and frees it, so callers must not use it afterwards; null is
// accepted.
void log_failure(const char* step, GError* error) {
  VM_LOG_DEBUG("platform::opener", "file manager {}: {}", step, error != nullptr ? error->message : "failed");
  if (error != nullptr) g_error_free(error);
}

GDBusConnection* connect(const std::string& address, std::chrono::milliseconds limit) {
  // Opening a connection takes no timeout argument, so the limit is enforced by cancelling. The
  // caller owns the returned reference.
  CallTimer timer(limit);
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, timer.cancellable(), &error);
  if (bus == nullptr) log_failure("bus", error);
  return bus;
}

// A call to the bus itself, answered within the limit; nothing when it is not.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                  const GVariantType* reply_type, std::chrono::milliseconds limit) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
      reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(limit.count()), nullptr, &error);
  if (reply == nullptr) log_failure(method, error);
  return reply;
}

// A failed or late answer counts as not owned, which makes show_item go on to ask about
// activation.
bool name_owned(GDBusConnection* bus, std::chrono::milliseconds limit) {
  GVariant* reply =
      ask_bus(bus, "NameHasOwner", g_variant_new("(s)", file_manager_name), G_VARIANT_TYPE("(b)"), limit);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool name_activatable(GDBusConnection* bus, std::chrono::milliseconds limit) {
  GVariant* reply = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), limit);
  if (reply == nullptr) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  // The "&s" format below lends a pointer into the reply instead of a copy, so the name is not
  // freed and is valid only until the reply is released.
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) found = g_strcmp0(name, file_manager_name) == 0;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

}  // namespace

// Owns the reference that connect() returned and drops it on destruction; copying is barred
// because a second owner would release it twice.
struct FileManagerBus::Connection {
  GDBusConnection* bus;
  explicit Connection(GDBusConnection* made) : bus(made) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { g_object_unref(bus); }
};

FileManagerBus::FileManagerBus(std::chrono::milliseconds check_limit) : check_limit_(check_limit) {}

FileManagerBus::~FileManagerBus() = default;

bool FileManagerBus::show_item(const std::string& file_uri) {
  std::lock_guard lock(mutex_);
  // Without this, a connection lost when the bus went away would be kept and fail every later
  // request; dropping it makes this same call connect afresh.
  if (connection_ && g_dbus_connection_is_closed(connection_->bus)) connection_.reset();
  if (!connection_) {
    const auto address = session_bus_address();
    if (!address) return false;
    GDBusConnection* bus = connect(*address, check_limit_);
    if (bus == nullptr) return false;
    connection_ = std::make_unique<Connection>(bus);
  }
  GDBusConnection* bus = connection_->bus;
  // Activation is asked about only when nobody owns the name, so the two checks together may take
  // twice the limit.
  if (!name_owned(bus, check_limit_) && !name_activatable(bus, check_limit_)) return false;

  // The "^as" format reads string pointers up to a null one, so the closing nullptr is required.
  const gchar* uris[] = {file_uri.c_str(), nullptr};
  GVariant* parameters = g_variant_new("(^ass)", uris, "");
  // Unlike the checks, this call leaves out the no-auto-start flag, so the bus may start a file
  // manager that is only activatable. It also takes over the floating parameters, which are
  // therefore not released here.
  g_dbus_connection_call(bus, file_manager_name, "/org/freedesktop/FileManager1", file_manager_name,
                         "ShowItems", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
  // Only handing the request to the bus is waited for, within the limit.
  CallTimer timer(check_limit_);
  GError* error = nullptr;
  if (!g_dbus_connection_flush_sync(bus, timer.cancellable(), &error)) {
    log_failure("request", error);
    return false;
  }
  return true;
}

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
