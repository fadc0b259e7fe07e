/*
 * Checks that the home folder is taken from HOME when that is usable and from the user database
 * otherwise.
 */
#include "platform/home_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

class HomeEnv {
 public:
  explicit HomeEnv(const char* value) {
    // Copied into a string because the pointer from `getenv` may not survive the `setenv` below.
    // An empty `old_` means HOME was unset, which the destructor must restore as unset.
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~HomeEnv() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

std::string database_home() {
  passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(HomeFolder, HomeVariableWhenUsable) {
  HomeEnv home("/Users/ana");
  EXPECT_EQ(home_folder(), "/Users/ana");
}

TEST(HomeFolder, UserDatabaseWhenHomeIsUnsetEmptyOrNotUtf8) {
  const std::string expected = database_home();
  ASSERT_FALSE(expected.empty());
  // The cast gives the list one element type, `const char*`. The byte 0xFF cannot occur in UTF-8.
  for (const char* value : {static_cast<const char*>(nullptr), "", "/Users/\xff"}) {
    HomeEnv home(value);
    EXPECT_EQ(home_folder(), expected) << (value ? value : "(unset)");
    EXPECT_NE(home_folder(), "/tmp");
  }
}

}  // namespace
}  // namespace platform
