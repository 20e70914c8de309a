// The one reading of environment variables: an empty value counts as unset, so that DISPLAY= or
// WAYLAND_DISPLAY= in a desktop's environment sends the game on to its next try.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace zv::platform {
namespace {

TEST(Environment, AnEmptyValueIsNoValue) {
  constexpr char kName[] = "ZV_TEST_ENVIRONMENT_VALUE";
  const struct {
    const char* value;  // nullptr: the variable is unset
    const char* read;   // what environmentValue gives, nullptr for none
  } cases[] = {
      {nullptr, nullptr},          // unset
      {"", nullptr},               // set and empty, as DISPLAY= leaves it
      {" ", " "},                  // a blank is a value: the caller decides what it means
      {":0", ":0"},                // an X display
      {"wayland-1", "wayland-1"},  // a Wayland socket
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : std::string("'") + c.value + "'");
    if (c.value == nullptr) {
      unsetenv(kName);
    } else {
      setenv(kName, c.value, 1);
    }
    const char* read = environmentValue(kName);
    if (c.read == nullptr) {
      EXPECT_EQ(read, nullptr);
    } else {
      ASSERT_NE(read, nullptr);
      EXPECT_STREQ(read, c.read);
    }
  }
  unsetenv(kName);
}

}  // namespace
}  // namespace zv::platform
