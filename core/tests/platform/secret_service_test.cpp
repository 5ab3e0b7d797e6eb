// The Linux credential store against a real Secret Service. A test that needs one runs itself again in a
// child process on a private session bus (dbus-run-session) with its own unlocked keyring daemon, whose
// files live in a scratch home, so the user's own keyrings are never touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "platform/credential_store.hpp"
#include "support/spawned_program.hpp"
#include "support/scratch_folder.hpp"

namespace platform = velmoranth_core::platform;
using velmoranth_core::util::ErrorKind;
using velmoranth_test::ScratchFolder;

namespace {

constexpr const char* child_marker = "VELMORANTH_SECRET_SERVICE_CHILD";
constexpr std::string_view service = "dev.velmoranth";

enum class Session { UnlockedKeyring, BusWithoutService };

std::string current_test_name() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// In the parent: runs this test in a child under dbus-run-session, expects it to pass, and returns false.
// In the child: returns true, and the test goes on with its checks.
bool in_private_session(Session session) {
  if (std::getenv(child_marker) != nullptr) return true;

  ScratchFolder home;
  const auto runtime_dir = home.path() / "run";
  std::filesystem::create_directory(runtime_dir);
  std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);

  auto variables = velmoranth_test::current_environment();
  variables.erase("DBUS_SESSION_BUS_ADDRESS");
  variables.erase("DISPLAY");
  variables[child_marker] = "1";
  variables["HOME"] = home.path().string();
  variables["XDG_DATA_HOME"] = (home.path() / "data").string();
  variables["XDG_CONFIG_HOME"] = (home.path() / "config").string();
  variables["XDG_CACHE_HOME"] = (home.path() / "cache").string();
  variables["XDG_RUNTIME_DIR"] = runtime_dir.string();
  // The keyring daemon hands over to its background process once it is set up; waiting for its bus name
  // makes sure it answers before the test starts.
  const std::string script =
      session == Session::UnlockedKeyring
          ? "printf test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&"
            " gdbus wait --session --timeout 30 org.freedesktop.secrets && exec \"$@\""
          : "exec \"$@\"";
  const std::string filter = "--gtest_filter=" + current_test_name();
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> arguments = {"dbus-run-session", "--",  "sh", "-c", script, "sh",
                                        self.string(),      filter};

  const auto status = velmoranth_test::run_to_end(std::move(arguments), variables);
  EXPECT_TRUE(status.has_value()) << "dbus-run-session could not be started";
  if (!status) return false;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "the test failed on its private session bus";
  return false;
}

bool secret_service_running() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      -1, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  gboolean running = FALSE;
  g_variant_get(reply, "(b)", &running);
  g_variant_unref(reply);
  return running;
}

void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(SecretService, StoresReplacesReadsAndDeletes) {
  if (!in_private_session(Session::UnlockedKeyring)) return;
  auto& store = platform::system_credential_store();
  const std::string key_a = "q83vEjRWeJASNFZ4kBI0VniQEjRWeJASNFZ4kBI0Vng=";
  const std::string key_b = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

  ASSERT_TRUE(store.put(service, "ns/peer-1", key_a).ok());
  ASSERT_TRUE(store.put(service, "ns/peer-2", key_b).ok());
  EXPECT_EQ(store.get(service, "ns/peer-1").value_or(""), key_a);
  ASSERT_TRUE(store.put(service, "ns/peer-1", key_b).ok());
  EXPECT_EQ(store.get(service, "ns/peer-1").value_or(""), key_b);
  EXPECT_EQ(store.get(service, "ns/peer-2").value_or(""), key_b);
  // The service is part of the name: another service's credential of the same user is another one.
  EXPECT_EQ(store.get("other.service", "ns/peer-1").error().kind(), ErrorKind::NotFound);

  ASSERT_TRUE(store.remove(service, "ns/peer-1").ok());
  EXPECT_EQ(store.get(service, "ns/peer-1").error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(store.remove(service, "ns/peer-1").error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(store.get(service, "ns/peer-2").value_or(""), key_b);
}

TEST(SecretService, ALockedCollectionRefusesWithoutPrompting) {
  if (!in_private_session(Session::UnlockedKeyring)) return;
  auto& store = platform::system_credential_store();
  ASSERT_TRUE(store.put(service, "ns/peer", "secret").ok());
  lock_default_collection();

  const auto put = store.put(service, "ns/other", "secret");
  ASSERT_FALSE(put.ok());
  EXPECT_THAT(put.error().outer(), testing::HasSubstr("locked"));
  const auto got = store.get(service, "ns/peer");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(store.remove(service, "ns/peer").ok());
}

TEST(SecretService, AServiceThatIsNotRunningIsNeverStarted) {
  // The private bus can start the keyring daemon on demand; the store must refuse instead of asking it to.
  if (!in_private_session(Session::BusWithoutService)) return;
  auto& store = platform::system_credential_store();
  ASSERT_FALSE(secret_service_running());
  const auto put = store.put(service, "ns/peer", "secret");
  ASSERT_FALSE(put.ok());
  EXPECT_THAT(put.error().outer(), testing::HasSubstr("not running"));
  EXPECT_FALSE(store.get(service, "ns/peer").ok());
  EXPECT_FALSE(store.remove(service, "ns/peer").ok());
  EXPECT_FALSE(secret_service_running());
}

TEST(SecretService, WithoutASessionBusEveryCallRefuses) {
  ScratchFolder empty_runtime_dir;
  const struct {
    std::optional<std::string> address;
    const char* what;
  } cases[] = {
      {std::nullopt, "no session bus"},
      {"unix:path=" + (empty_runtime_dir.path() / "no-such-socket").string(), "Secret Service unavailable"},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", c.address);
    environment.set("XDG_RUNTIME_DIR", empty_runtime_dir.path().string());
    environment.set("DISPLAY", std::nullopt);
    auto& store = platform::system_credential_store();
    const auto put = store.put(service, "ns/peer", "secret");
    ASSERT_FALSE(put.ok());
    EXPECT_THAT(put.error().outer(), testing::HasSubstr(c.what));
    EXPECT_FALSE(store.get(service, "ns/peer").ok());
    EXPECT_FALSE(store.remove(service, "ns/peer").ok());
  }
}
