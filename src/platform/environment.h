// Variables of the door's own environment: where the settings are read from (once, by
// context/read_settings.h, and nowhere else), and what child programs inherit.
#pragma once

#include <optional>
#include <string>

namespace parcelon::platform {

// The value of an environment variable; empty when it is unset.
std::string environment_value(const std::string& name);

// Sets an environment variable for as long as it lives; the old value (or its absence) comes
// back when it goes out of scope.
class ScopedEnvironmentVariable {
  public:
    ScopedEnvironmentVariable(std::string name, const std::string& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_value_;
};

}  // namespace parcelon::platform
