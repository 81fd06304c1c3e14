#include "common/run_log.h"

#include <atomic>
#include <cstring>
#include <cwchar>

#include "common/module_dir.h"
#include "common/scoped_lock.h"
#include "common/text_convert.h"
#include "platform/file.h"

namespace {

std::atomic<platform::CriticalSection *> g_runLogLock{nullptr};

// Written after every message; the log's readers expect it.
constexpr unsigned kLineTag = 123;

// Messages carry the host's texts: a line break or another control
// character in them is written as a visible escape, so one write stays one
// line. Backslashes stay as they are; they separate Windows path parts.
std::wstring EscapeControls(const std::wstring &message) {
    std::wstring shown;
    shown.reserve(message.size());
    for (wchar_t c : message) {
        if (c == L'\r') {
            shown += L"\\r";
        } else if (c == L'\n') {
            shown += L"\\n";
        } else if (c == L'\t') {
            shown += L"\\t";
        } else if (static_cast<unsigned long>(c) < 0x20 || c == 0x7f) {
            wchar_t code[8];
            std::swprintf(code, sizeof code / sizeof code[0], L"\\x%02x", static_cast<unsigned>(c));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

void CreateRunLogLock() {
    platform::CriticalSection *expected = nullptr;
    auto *fresh = new platform::CriticalSection;
    if (!g_runLogLock.compare_exchange_strong(expected, fresh)) delete fresh;
}

platform::CriticalSection *RunLogLock() { return g_runLogLock.load(); }

std::wstring FormatRunLogLine(const std::wstring &message, const std::tm &when) {
    wchar_t stamp[64];
    std::swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%d.%d.%d %d:%d:%d...",
                  when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min,
                  when.tm_sec);
    wchar_t tail[32];
    std::swprintf(tail, sizeof tail / sizeof tail[0], L",%u \r\n", kLineTag);
    return stamp + EscapeControls(message) + tail;
}

int WriteRunLogTo(const std::string &path, const std::wstring &message, const std::tm &when) {
    CNxRITICAL_SECTION_Lock hold(RunLogLock());
    // Created when missing; a link, a FIFO or a folder of that name gives no line.
    platform::File file;
    if (!file.Open(path, platform::File::Mode::WriteNoLink)) return 0;
    if (!file.SeekToEnd()) return 0;
    std::vector<char> line = WideToAnsi(FormatRunLogLine(message, when).c_str());
    file.Write(line.data(), std::strlen(line.data()));
    return 1;
}

int WriteRunLog(const std::wstring &message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return WriteRunLogTo(GetModuleDir() + kRunLogName, message, local);
}
