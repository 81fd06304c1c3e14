#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The library's 8-bit code page: GBK (code page 936) on Linux, the system
// ANSI code page on Windows (936 on the systems the library serves).
// Characters it cannot represent become "?".
std::wstring DecodeAnsi(const char *text, std::size_t length);
std::string EncodeAnsi(const wchar_t *text, std::size_t length);

// UTF-8. Malformed input decodes to U+FFFD; a wide value that is no
// character (a surrogate, or beyond U+10FFFF) encodes as U+FFFD.
std::wstring DecodeUtf8(const char *text, std::size_t length);
std::string EncodeUtf8(const wchar_t *text, std::size_t length);

// Length in UTF-16 code units, the unit Windows-sized buffers count in.
std::size_t Utf16Length(const wchar_t *text, std::size_t length);

}  // namespace platform
