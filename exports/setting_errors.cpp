#include "exports/setting_errors.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "common/run_log.h"
#include "common/text_convert.h"

namespace {

void WriteLine(const std::string &error, const char *consequence) {
    std::string line = "ossbridge: " + error + "; " + consequence;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    WriteRunLog(AnsiToWideText(line));
}

// True the first time this process meets the problem. The problems are a
// few fixed texts, so the set stays small.
bool FirstTimeInProcess(const std::string &problem) {
    // Never destroyed: a host thread may still ask for an address while the
    // process exits.
    static std::mutex *lock = new std::mutex;
    static std::set<std::string> *seen = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    return seen->insert(problem).second;
}

}  // namespace

void ReportSettingError(const ServiceSettings &settings, const char *consequence) {
    if (!settings.error.empty()) WriteLine(settings.error, consequence);
}

void ReportSettingErrorOnce(const std::string &error, const char *consequence) {
    if (!error.empty() && FirstTimeInProcess(error)) WriteLine(error, consequence);
}
