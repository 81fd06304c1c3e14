#include "download/object_address.h"

#include <cctype>

#include "common/host_name.h"
#include "common/percent_encoding.h"
#include "common/text_convert.h"
#include "platform/url.h"

namespace download {

namespace {

constexpr char kScheme[] = "http://";
constexpr long kLastPort = 65535;

bool StartsWithNoCase(const std::string &text, const char *lowerPrefix) {
    std::size_t i = 0;
    for (; lowerPrefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i])
            return false;
    }
    return true;
}

// Digits only, within 1..65535; 0 otherwise.
int ParsePort(const std::string &text) {
    if (text.empty()) return 0;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > kLastPort) return 0;
    }
    return static_cast<int>(value);
}

// The key as UTF-8; false when a byte of it is no character of the code
// page, which the conversion would replace by "?", naming another object.
bool ExactUtf8(const std::string &ansi, std::string &utf8) {
    std::wstring wide = AnsiToWideText(ansi);
    if (WideToAnsiText(wide) != ansi) return false;
    utf8 = WideToUtf8Text(wide);
    return true;
}

}  // namespace

bool ReadObjectAddress(const std::string &ansiUrl, ObjectAddress &address) {
    address = ObjectAddress{};
    if (!StartsWithNoCase(ansiUrl, kScheme)) return false;
    const std::size_t hostStart = sizeof kScheme - 1;
    // GBK trail bytes lie above "/" and ":", so these searches see only ASCII.
    std::size_t slash = ansiUrl.find('/', hostStart);
    std::string authority = ansiUrl.substr(
        hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    std::string key = slash == std::string::npos ? std::string() : ansiUrl.substr(slash + 1);

    int port = platform::kHttpPort;
    std::size_t colon = authority.find(':');
    std::string host = authority.substr(0, colon);
    if (colon != std::string::npos && (port = ParsePort(authority.substr(colon + 1))) == 0)
        return false;
    // A host name as the service's own are checked (an IPv4 address is one
    // too): nothing in it can end the Host line or name another authority.
    if (!IsPlainHostName(host)) return false;

    std::string utf8Key;
    if (!ExactUtf8(key, utf8Key)) return false;
    address.host = host;
    address.port = port;
    address.hostField = port == platform::kHttpPort ? host : host + ":" + std::to_string(port);
    address.target = "/" + PercentEncode(utf8Key, true);
    return true;
}

}  // namespace download
