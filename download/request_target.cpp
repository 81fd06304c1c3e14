#include "download/request_target.h"

#include <cstring>

namespace download {

namespace {

bool MustEscape(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7f || std::strchr("\"<>\\^`{|}", byte) != nullptr;
}

}  // namespace

std::string EscapeRequestTarget(const std::string &utf8Path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(utf8Path.size());
    for (unsigned char byte : utf8Path) {
        if (MustEscape(byte)) {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0f];
        } else {
            target += static_cast<char>(byte);
        }
    }
    return target;
}

}  // namespace download
