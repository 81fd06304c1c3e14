#pragma once

#include <ctime>
#include <string>

namespace platform {
class CriticalSection;
}

// The run log, "dovRun.log" beside the host executable: one time-stamped
// GBK line per write.
inline constexpr const char *kRunLogName = "dovRun.log";

// Process-wide lock of the log, made when the library loads. It is never
// freed: an I/O thread may still write while the process exits.
void CreateRunLogLock();
platform::CriticalSection *RunLogLock();

// The line for `message` at local time `when`, "\r\n" included; control
// characters of the message are written escaped ("\r" as a backslash and r).
std::wstring FormatRunLogLine(const std::wstring &message, const std::tm &when);

// Appends one line to the regular file at `path`, creating it when missing;
// 1 written, 0 it could not be created or opened (a symbolic link or a FIFO
// at `path` included).
int WriteRunLogTo(const std::string &path, const std::wstring &message, const std::tm &when);

// Appends one line, stamped now, to the log beside the executable.
int WriteRunLog(const std::wstring &message);
