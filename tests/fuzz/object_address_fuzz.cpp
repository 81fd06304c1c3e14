// Download addresses from the host, read into what the request is sent to.
// Whatever the address holds, an accepted one sends a request line and a
// Host line made only of bytes that may stand there, to a host name, and
// names exactly the object key written after the host.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text_convert.h"
#include "download/object_address.h"
#include "fuzz/fuzz_check.h"

namespace {

bool HostByte(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (std::isalnum(byte) || c == '-' || c == '.');
}

bool Unreserved(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The target decoded, checking it holds only "/", unreserved bytes and %XX.
std::string DecodeTarget(const std::string &target) {
    std::string text;
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            FUZZ_CHECK(i + 2 < target.size());
            int high = HexValue(target[i + 1]), low = HexValue(target[i + 2]);
            FUZZ_CHECK(high >= 0 && low >= 0);
            text += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            FUZZ_CHECK(Unreserved(c) || c == '/');
            text += c;
        }
    }
    return text;
}

bool StartsWithNoCase(const std::string &text, const std::string &lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string url(reinterpret_cast<const char *>(data), size);
    // Host texts end at their first zero.
    url = url.substr(0, url.find('\0'));
    download::ObjectAddress address;
    if (!download::ReadObjectAddress(url, address)) return 0;

    FUZZ_CHECK(StartsWithNoCase(url, "http://"));
    FUZZ_CHECK(!address.host.empty());
    for (char c : address.host) FUZZ_CHECK(HostByte(c));
    FUZZ_CHECK(address.port >= 1 && address.port <= 65535);
    FUZZ_CHECK(address.hostField == address.host ||
               address.hostField == address.host + ":" + std::to_string(address.port));

    FUZZ_CHECK(!address.target.empty() && address.target[0] == '/');
    std::string key = DecodeTarget(address.target).substr(1);
    // The key named after the host, and no other, is the one asked for.
    std::size_t slash = url.find('/', 7);
    std::string written = slash == std::string::npos ? "" : url.substr(slash + 1);
    FUZZ_CHECK(Utf8ToAnsiText(key) == written);
    return 0;
}
