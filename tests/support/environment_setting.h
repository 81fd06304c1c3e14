#pragma once

// Sets an environment variable for the life of the object, then puts back
// what was there (or unsets it).

#include <cstdlib>
#include <memory>
#include <string>

namespace testsupport {

class EnvironmentSetting {
public:
    EnvironmentSetting(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = std::make_unique<std::string>(old);
        setenv(name, value.c_str(), 1);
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
