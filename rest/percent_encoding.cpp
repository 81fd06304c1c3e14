#include "rest/percent_encoding.h"

#include "common/text_convert.h"

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

std::string Encode(const std::string &utf8, bool keepSlash) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (char raw : utf8) {
        unsigned char c = static_cast<unsigned char>(raw);
        if (IsUnreserved(c) || (keepSlash && c == '/')) {
            out += raw;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string PercentEncodePath(const std::string &utf8) { return Encode(utf8, true); }

std::string PercentEncodeQueryValue(const std::string &utf8) { return Encode(utf8, false); }

std::string AnsiKeyPath(const std::string &ansiKey) {
    return PercentEncodePath(AnsiToUtf8Text(ansiKey));
}

std::string AnsiQueryValue(const std::string &ansi) {
    return PercentEncodeQueryValue(AnsiToUtf8Text(ansi));
}
