#include "download/object_address.h"

#include <cctype>
#include <locale>

#include <boost/algorithm/string/predicate.hpp>

#include "common/host_name.h"
#include "common/text_convert.h"
#include "http/address.h"

namespace download {

namespace {

constexpr char kHttpScheme[] = "http://";
constexpr char kHttpsScheme[] = "https://";
// Printable ASCII that still may not stand raw in a request target.
constexpr char kNeverRaw[] = "\"<>\\^`{|}";

// The text as UTF-8; false when a byte of it is no character of the code
// page, which the conversion would replace by "?", naming another object.
bool ExactUtf8(const std::string &ansi, std::string &utf8) {
    std::wstring wide = AnsiToWideText(ansi);
    if (WideToAnsiText(wide) != ansi) return false;
    utf8 = WideToUtf8Text(wide);
    return true;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool MayStandRaw(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;  // space, control bytes, non-ASCII
    for (const char *never = kNeverRaw; *never != '\0'; ++never) {
        if (c == static_cast<unsigned char>(*never)) return false;
    }
    return true;
}

// The text as it was written, with only the bytes that cannot stand in a
// request target encoded: a "%XX" escape stays, so an address that is
// already encoded (a presigned one, one a browser wrote) names what it
// named; a "%" that starts no escape is a "%" of the name.
std::string EncodeForTarget(const std::string &utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        bool escape =
            c == '%' && i + 2 < utf8.size() && IsHexDigit(utf8[i + 1]) && IsHexDigit(utf8[i + 2]);
        if (escape || (c != '%' && MayStandRaw(c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

bool ParseObjectAddress(const std::string &ansiUrl, ObjectAddress &address) {
    address = ObjectAddress{};
    AddressScheme scheme;
    std::size_t schemeLength;
    const std::locale &classic = std::locale::classic();
    if (boost::algorithm::istarts_with(ansiUrl, kHttpScheme, classic)) {
        scheme = AddressScheme::kHttp;
        schemeLength = sizeof kHttpScheme - 1;
    } else if (boost::algorithm::istarts_with(ansiUrl, kHttpsScheme, classic)) {
        scheme = AddressScheme::kHttps;
        schemeLength = sizeof kHttpsScheme - 1;
    } else {
        return false;
    }
    std::string rest;
    if (!ExactUtf8(ansiUrl.substr(schemeLength), rest)) return false;
    // The fragment names a place inside the object; it is never sent.
    rest = rest.substr(0, rest.find('#'));

    std::size_t authorityEnd = rest.find_first_of("/?");
    std::string authority = rest.substr(0, authorityEnd);
    std::string pathAndQuery =
        authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);

    const int defaultPort = scheme == AddressScheme::kHttp ? kHttpPort : kHttpsPort;
    int port = defaultPort;
    std::size_t colon = authority.find(':');
    std::string host = authority.substr(0, colon);
    if (colon != std::string::npos && !ParsePort(authority.substr(colon + 1), port)) return false;
    // A host name as the service's own are checked (an IPv4 address is one
    // too): nothing in it can end the Host line or name another authority.
    if (!IsPlainHostName(host)) return false;

    std::size_t question = pathAndQuery.find('?');
    std::string path = pathAndQuery.substr(0, question);
    address.scheme = scheme;
    address.host = host;
    address.port = port;
    address.hostField = port == defaultPort ? host : host + ":" + std::to_string(port);
    address.path = path.empty() ? "/" : EncodeForTarget(path);
    address.hasQuery = question != std::string::npos;
    if (address.hasQuery) address.query = EncodeForTarget(pathAndQuery.substr(question + 1));
    address.target = address.hasQuery ? address.path + "?" + address.query : address.path;
    return true;
}

bool ReadObjectAddress(const std::string &ansiUrl, ObjectAddress &address) {
    // Both schemes are fetched: https over verified TLS (see download_route.h).
    return ParseObjectAddress(ansiUrl, address);
}

}  // namespace download
