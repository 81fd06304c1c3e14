#include "platform/environment.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/windows_api.h"

namespace platform {

std::string EnvironmentValue(const char *name) {
    std::wstring wideName = DecodeUtf8(name, std::strlen(name));
    // The first call tells the size, terminator included; the value may
    // change in between, so it is asked again until it fits.
    std::wstring value;
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    while (size > 0) {
        value.resize(size);
        DWORD written = GetEnvironmentVariableW(wideName.c_str(), &value[0], size);
        if (written < size) {
            value.resize(written);
            return EncodeUtf8(value.c_str(), value.size());
        }
        size = written;
    }
    return std::string();
}

}  // namespace platform
