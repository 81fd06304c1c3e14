#pragma once

#include <string>

#include "common/service_settings.h"

// Writes one line, "ossbridge: " error "; " consequence, to standard error
// and to the run log; nothing when the settings have no error.
void ReportSettingError(const ServiceSettings &settings, const char *consequence);

// The same line for `error`, written only the first time this process meets
// it: a host that asks for addresses in a loop gets one line, not one per
// call. Nothing for an empty error.
void ReportSettingErrorOnce(const std::string &error, const char *consequence);
