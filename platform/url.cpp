#include "platform/url.h"

#include <cwctype>

namespace platform {

namespace {

constexpr long kLastPort = 65535;

bool SameLetters(const std::wstring &text, const wchar_t *lower) {
    std::size_t i = 0;
    for (; lower[i] != L'\0'; ++i) {
        if (i >= text.size() || std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(lower[i])) return false;
    }
    return i == text.size();
}

// The scheme's default port, 0 for a scheme this library cannot speak.
int DefaultPort(const std::wstring &scheme) {
    if (SameLetters(scheme, L"http")) return kHttpPort;
    if (SameLetters(scheme, L"https")) return kHttpsPort;
    return 0;
}

// Digits only, no sign, within 1..65535; 0 otherwise.
int ParsePort(const std::wstring &text) {
    if (text.empty()) return 0;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        value = value * 10 + (c - L'0');
        if (value > kLastPort) return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

bool ParseUrl(const std::wstring &url, UrlParts &parts) {
    parts = UrlParts{};
    std::size_t schemeEnd = url.find(L"://");
    if (schemeEnd == std::wstring::npos) return false;
    int port = DefaultPort(url.substr(0, schemeEnd));
    if (port == 0) return false;

    std::size_t authorityStart = schemeEnd + 3;
    std::size_t objectStart = url.find_first_of(L"/?#", authorityStart);
    if (objectStart == std::wstring::npos) objectStart = url.size();
    std::wstring authority = url.substr(authorityStart, objectStart - authorityStart);

    std::size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) authority.erase(0, at + 1);
    std::size_t colon = authority.find(L':');
    if (colon != std::wstring::npos) {
        port = ParsePort(authority.substr(colon + 1));
        if (port == 0) return false;
        authority.erase(colon);
    }
    if (authority.empty()) return false;

    parts.server = authority;
    parts.object = url.substr(objectStart);
    if (parts.object.empty() || parts.object[0] != L'/') parts.object.insert(0, 1, L'/');
    parts.port = port;
    return true;
}

}  // namespace platform
