#include "common/local_paths.h"

#include "common/text_convert.h"

std::string NativePath(const std::string &ansiPath) { return AnsiToUtf8Text(ansiPath); }

std::string AnsiPath(const std::string &nativePath) { return Utf8ToAnsiText(nativePath); }
