#include "platform/process.h"

#include <string>

#include "platform/codepage.h"
#include "platform/windows_api.h"

namespace platform {

namespace {

// Long paths (up to 32767 units) need more than MAX_PATH.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::string ExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= kLongestPath) return std::string();
        path.resize(path.size() * 2);
    }
    // Cut in UTF-16: a GBK character's second byte may be 0x5C, a backslash.
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::string();
    return EncodeAnsi(path.c_str(), slash + 1);
}

void SleepMs(unsigned milliseconds) { ::Sleep(milliseconds); }

void PinLibrary() {
    // Any address inside this library names its module.
    static const char anchor = 0;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&anchor), &self);
}

}  // namespace platform
