#pragma once

#include "common/service_settings.h"

// Writes one line, "ossbridge: " error "; " consequence, to standard error
// and to the run log; nothing when the settings have no error.
void ReportSettingError(const ServiceSettings &settings, const char *consequence);
