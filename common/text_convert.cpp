#include "common/text_convert.h"

#include <cstring>
#include <cwchar>

#include "platform/codepage.h"

namespace {

template <class C> std::vector<C> IntoBuffer(const std::basic_string<C> &text, std::size_t size) {
    if (size < text.size() + 1) size = text.size() + 1;
    std::vector<C> buffer(size, C(0));
    std::copy(text.begin(), text.end(), buffer.begin());
    return buffer;
}

const char *OrEmpty(const char *text) { return text ? text : ""; }
const wchar_t *OrEmpty(const wchar_t *text) { return text ? text : L""; }

}  // namespace

std::vector<wchar_t> AnsiToWide(const char *text) {
    text = OrEmpty(text);
    std::size_t length = std::strlen(text);
    return IntoBuffer(platform::DecodeAnsi(text, length), length + 1);
}

std::vector<char> WideToAnsi(const wchar_t *text) {
    text = OrEmpty(text);
    std::size_t length = std::wcslen(text);
    return IntoBuffer(platform::EncodeAnsi(text, length),
                      2 * platform::Utf16Length(text, length) + 2);
}

std::vector<char> WideToUtf8(const wchar_t *text) {
    text = OrEmpty(text);
    std::string utf8 = platform::EncodeUtf8(text, std::wcslen(text));
    return IntoBuffer(utf8, utf8.size() + 1);
}

std::vector<char> AnsiToUtf8(const char *text) {
    std::string utf8 = AnsiToUtf8Text(OrEmpty(text));
    return IntoBuffer(utf8, utf8.size() + 1);
}

std::vector<char> Utf8ToAnsi(const char *text) {
    std::string ansi = Utf8ToAnsiText(OrEmpty(text));
    return IntoBuffer(ansi, ansi.size() + 1);
}

std::wstring AnsiToWideText(const std::string &text) {
    return platform::DecodeAnsi(text.c_str(), std::strlen(text.c_str()));
}

std::string WideToAnsiText(const std::wstring &text) {
    return platform::EncodeAnsi(text.c_str(), std::wcslen(text.c_str()));
}

std::string WideToUtf8Text(const std::wstring &text) {
    return platform::EncodeUtf8(text.c_str(), std::wcslen(text.c_str()));
}

std::string AnsiToUtf8Text(const std::string &text) {
    std::wstring wide = AnsiToWideText(text);
    return platform::EncodeUtf8(wide.c_str(), wide.size());
}

std::string Utf8ToAnsiText(const std::string &text) {
    std::wstring wide = platform::DecodeUtf8(text.c_str(), std::strlen(text.c_str()));
    return platform::EncodeAnsi(wide.c_str(), std::wcslen(wide.c_str()));
}
