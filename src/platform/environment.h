// Variables of the door's own environment: installation settings, and what child programs
// inherit.
#pragma once

#include <optional>
#include <string>

namespace parcelon::platform {

// The value of an environment variable; empty when it is unset.
std::string environment_value(const std::string& name);

// PARCELON_STALL_SECONDS: how long a transfer may go without a byte moving either way, and
// how long output may wait for a caller's connection that takes nothing before the caller is
// taken for gone. Whole seconds, 0 for never (transfers only), longer ones cut to a day;
// unset, empty or anything but digits gives 60.
int stall_seconds();

// PARCELON_TRANSFER_GRACE_MINUTES: how far past the caller's time allowance a transfer under
// way may run before the door stops it. Whole minutes, longer ones cut to a day; unset, empty
// or anything but digits gives 5.
int transfer_grace_minutes();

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
