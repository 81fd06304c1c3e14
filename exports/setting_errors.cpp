#include "exports/setting_errors.h"

#include <cstdio>
#include <string>

#include "common/run_log.h"
#include "common/text_convert.h"

void ReportSettingError(const ServiceSettings &settings, const char *consequence) {
    if (settings.error.empty()) return;
    std::string line = "ossbridge: " + settings.error + "; " + consequence;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    WriteRunLog(AnsiToWideText(line));
}
