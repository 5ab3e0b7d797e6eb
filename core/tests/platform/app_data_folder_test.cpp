/*
 * Checks where app_data_folder puts the folder for an identifier, by calling it under three
 * settings of XDG_DATA_HOME and HOME. Each block builds its ScopedVariable objects before the
 * call, and their destructors restore the environment before the next block starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app_data_folder.hpp"

namespace fs = std::filesystem;
using velmoranth_core::platform::app_data_folder;

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied before the variable changes, because the buffer getenv points to may not survive
    // setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Not copied, so the name must outlive the object, as the string literals used here do.
  const char* name_;
  // Empty when the variable was unset, so that the destructor unsets it again instead of leaving
  // an empty value.
  std::optional<std::string> old_;
};

}  // namespace

TEST(AppDataFolder, IsTheIdentifierInTheUsersDataFolder) {
  {
    ScopedVariable data("XDG_DATA_HOME", "/srv/data");
    ScopedVariable home("HOME", "/home/kim");
    const auto folder = app_data_folder("dev.velmoranth.desktop");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, fs::path("/srv/data/dev.velmoranth.desktop"));
  }
  {
    // A relative value counts as no value, and the folder falls back to .local/share under HOME.
    ScopedVariable data("XDG_DATA_HOME", "not/absolute");
    ScopedVariable home("HOME", "/home/kim");
    const auto folder = app_data_folder("dev.velmoranth.desktop");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, fs::path("/home/kim/.local/share/dev.velmoranth.desktop"));
  }
  {
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    const auto folder = app_data_folder("dev.velmoranth.desktop");
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().outer().find("XDG_DATA_HOME"), std::string::npos) << folder.error().outer();
  }
}
