/*
 * Reads variables of the process-wide environment and overrides them for a scope; nested overrides
 * of one name must end in reverse order.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <utility>

namespace parcelon::platform {

std::string environment_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : name_(std::move(name)) {
    // Copied before setenv(), which may invalidate the pointer; a variable set to empty text stays
    // distinct from an unset one.
    if (const char* old = std::getenv(name_.c_str())) {
        old_value_ = old;
    }
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (old_value_) {
        setenv(name_.c_str(), old_value_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace parcelon::platform
