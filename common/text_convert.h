#pragma once

#include <string>
#include <vector>

// Conversions between the library's ANSI code page (GBK), wide text and
// UTF-8. Inputs are read up to their first zero. Each buffer form returns a
// new zero-filled buffer of the size noted, holding the converted text and at
// least one terminating zero.

// length + 1 wide characters, length = bytes of the input.
std::vector<wchar_t> AnsiToWide(const char *text);
// 2 * length + 2 bytes, length = UTF-16 units of the input.
std::vector<char> WideToAnsi(const wchar_t *text);
// The UTF-8 byte count plus 1.
std::vector<char> WideToUtf8(const wchar_t *text);
// ANSI to UTF-8 and back, through wide text; converted bytes plus 1.
std::vector<char> AnsiToUtf8(const char *text);
std::vector<char> Utf8ToAnsi(const char *text);

// The same conversions as strings (the text up to the terminator).
std::wstring AnsiToWideText(const std::string &text);
std::string WideToAnsiText(const std::wstring &text);
std::string WideToUtf8Text(const std::wstring &text);
std::string AnsiToUtf8Text(const std::string &text);
std::string Utf8ToAnsiText(const std::string &text);
