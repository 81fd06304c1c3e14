#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include "platform/windows_api.h"
#endif

namespace {

// Sets the variable the way the system does: on Windows in the process
// itself (as a host's own C runtime does), which a C runtime's copy misses.
void SetVariable(const wchar_t *wideName, const char *name, const wchar_t *wide, const char *utf8) {
#ifdef _WIN32
    (void)name;
    (void)utf8;
    SetEnvironmentVariableW(wideName, wide);
#else
    (void)wideName;
    (void)wide;
    if (utf8) {
        setenv(name, utf8, 1);
    } else {
        unsetenv(name);
    }
#endif
}

TEST(PlatformEnvironment, ReadsWhatTheProcessHoldsNowAsUtf8) {
    const wchar_t *wideName = L"OSSBRIDGE_ENVIRONMENT_TEST";
    const char *name = "OSSBRIDGE_ENVIRONMENT_TEST";
    SetVariable(wideName, name, L"C:\\\u8bc1\u4e66\\ca.pem",
                "C:\\\xe8\xaf\x81\xe4\xb9\xa6\\ca.pem");
    EXPECT_EQ(platform::EnvironmentValue(name), "C:\\\xe8\xaf\x81\xe4\xb9\xa6\\ca.pem");
    SetVariable(wideName, name, nullptr, nullptr);
    EXPECT_EQ(platform::EnvironmentValue(name), "");
}

}  // namespace
