#include "rest/percent_encoding.h"

#include "common/percent_encoding.h"
#include "common/text_convert.h"

std::string PercentEncodePath(const std::string &utf8) { return PercentEncode(utf8, true); }

std::string PercentEncodeQueryValue(const std::string &utf8) { return PercentEncode(utf8, false); }

std::string AnsiKeyPath(const std::string &ansiKey) {
    return PercentEncodePath(AnsiToUtf8Text(ansiKey));
}

std::string AnsiQueryValue(const std::string &ansi) {
    return PercentEncodeQueryValue(AnsiToUtf8Text(ansi));
}
