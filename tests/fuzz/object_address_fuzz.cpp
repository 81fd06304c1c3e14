// Download addresses from the host, read as URLs into what the request is
// sent to. Whatever the address holds, an accepted one sends a request line
// and a Host line made only of bytes that may stand there, to a host name,
// and names exactly the path and query written after the host: a target
// that could stand as written is sent as written, and any other decodes to
// what was written.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text_convert.h"
#include "download/object_address.h"
#include "fuzz/fuzz_check.h"

namespace {

bool HostByte(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (std::isalnum(byte) || c == '-' || c == '.');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool EscapeAt(const std::string &text, std::size_t i) {
    return text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
           HexValue(text[i + 2]) >= 0;
}

// Printable ASCII but the bytes a request target never holds raw.
bool TargetByte(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && std::strchr("\"<>\\^`{|}#", c) == nullptr;
}

// True when every byte may stand in a request target as it is.
bool FitsATarget(const std::string &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!TargetByte(text[i]) || (text[i] == '%' && !EscapeAt(text, i))) return false;
    }
    return true;
}

// Escapes decoded; a "%" that starts none stays itself.
std::string Decode(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (EscapeAt(text, i)) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::size_t SchemeLength(const std::string &url) {
    std::string head;
    for (std::size_t i = 0; i < url.size() && i < 8; ++i)
        head += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    if (head.compare(0, 7, "http://") == 0) return 7;
    FUZZ_CHECK(head.compare(0, 8, "https://") == 0);
    return 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string url(reinterpret_cast<const char *>(data), size);
    // Host texts end at their first zero.
    url = url.substr(0, url.find('\0'));
    download::ObjectAddress address;
    bool parsed = download::ParseObjectAddress(url, address);
    download::ObjectAddress fetched;
    bool read = download::ReadObjectAddress(url, fetched);
    // The download fetches exactly the addresses that parse, of both schemes.
    FUZZ_CHECK(read == parsed);
    if (!parsed) return 0;
    if (read) FUZZ_CHECK(fetched.target == address.target && fetched.host == address.host);

    const std::size_t schemeLength = SchemeLength(url);
    FUZZ_CHECK(!address.host.empty());
    for (char c : address.host) FUZZ_CHECK(HostByte(c));
    FUZZ_CHECK(address.port >= 1 && address.port <= 65535);
    FUZZ_CHECK(address.hostField == address.host ||
               address.hostField == address.host + ":" + std::to_string(address.port));

    FUZZ_CHECK(!address.path.empty() && address.path[0] == '/');
    FUZZ_CHECK(address.path.find('?') == std::string::npos);
    FUZZ_CHECK(address.target ==
               (address.hasQuery ? address.path + "?" + address.query : address.path));
    FUZZ_CHECK(FitsATarget(address.target));

    // What was written after the host, in UTF-8, without its fragment; an
    // address that names no path names "/".
    std::string rest = url.substr(schemeLength);
    std::string utf8 = AnsiToUtf8Text(rest);
    FUZZ_CHECK(Utf8ToAnsiText(utf8) == rest);
    utf8 = utf8.substr(0, utf8.find('#'));
    std::size_t afterHost = utf8.find_first_of("/?");
    std::string written = afterHost == std::string::npos ? "" : utf8.substr(afterHost);
    if (written.empty() || written[0] == '?') written = "/" + written;
    if (FitsATarget(written)) FUZZ_CHECK(address.target == written);
    FUZZ_CHECK(Decode(address.target) == Decode(written));
    return 0;
}
