#pragma once

#include <string>

// What the library's codes mean, for one clear line per failure.
std::string ExportCodeText(int code);
std::string UploadCodeText(int code);
std::string DeleteCodeText(int code);
std::string DownloadCodeText(int code);
