#pragma once

// Sets (or unsets) an environment variable for the life of the object, then
// puts back what was there (or unsets it again).

#include <cstdlib>
#include <memory>
#include <string>

namespace testsupport {

class EnvironmentSetting {
public:
    EnvironmentSetting(const char *name, const std::string &value)
        : EnvironmentSetting(name, value.c_str()) {}
    // A null value unsets the variable.
    EnvironmentSetting(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = std::make_unique<std::string>(old);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentSetting() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvironmentSetting(const EnvironmentSetting &) = delete;
    EnvironmentSetting &operator=(const EnvironmentSetting &) = delete;

private:
    const char *name_;
    std::unique_ptr<std::string> old_;
};

}  // namespace testsupport
