#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace parcelon::platform {

std::string environment_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

int stall_seconds() {
    constexpr int kDefault = 60;
    constexpr int kDay = 86'400;
    const std::string text = environment_value("PARCELON_STALL_SECONDS");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return kDefault;
    }
    // More digits than a day has seconds is more than a day.
    return text.size() > 6 ? kDay : std::min(std::stoi(text), kDay);
}

int transfer_grace_minutes() {
    constexpr int kDefault = 5;
    constexpr int kDay = 1'440;
    const std::string text = environment_value("PARCELON_TRANSFER_GRACE_MINUTES");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return kDefault;
    }
    return text.size() > 4 ? kDay : std::min(std::stoi(text), kDay);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : name_(std::move(name)) {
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
