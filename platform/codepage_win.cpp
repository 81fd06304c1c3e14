#include "platform/codepage.h"

#include <climits>

#include "platform/windows_api.h"

namespace platform {
namespace {

// Windows' own conversions, flags 0: an unconvertible ANSI byte and a
// character the ANSI code page lacks both become the code page's default
// character; malformed UTF-8 and lone surrogates become U+FFFD.
std::wstring Decode(unsigned codePage, const char *text, std::size_t length) {
    if (length == 0 || length > INT_MAX) return std::wstring();
    int size = static_cast<int>(length);
    int needed = MultiByteToWideChar(codePage, 0, text, size, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    int done = MultiByteToWideChar(codePage, 0, text, size, &wide[0], needed);
    wide.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return wide;
}

std::string Encode(unsigned codePage, const wchar_t *text, std::size_t length) {
    if (length == 0 || length > INT_MAX) return std::string();
    int size = static_cast<int>(length);
    int needed = WideCharToMultiByte(codePage, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    int done = WideCharToMultiByte(codePage, 0, text, size, &bytes[0], needed, nullptr, nullptr);
    bytes.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return bytes;
}

}  // namespace

// The system ANSI code page: 936 (GBK) on the systems the library serves.
std::wstring DecodeAnsi(const char *text, std::size_t length) {
    return Decode(CP_ACP, text, length);
}

std::string EncodeAnsi(const wchar_t *text, std::size_t length) {
    return Encode(CP_ACP, text, length);
}

std::wstring DecodeUtf8(const char *text, std::size_t length) {
    return Decode(CP_UTF8, text, length);
}

std::string EncodeUtf8(const wchar_t *text, std::size_t length) {
    return Encode(CP_UTF8, text, length);
}

// wchar_t is a UTF-16 unit here.
std::size_t Utf16Length(const wchar_t *, std::size_t length) { return length; }

}  // namespace platform
