#include "rest/xml_text.h"

#include <cstdint>

#include "common/text_convert.h"

namespace {

// Longest reference worth reading: "&#x10FFFF;" and a few leading zeros.
constexpr std::string::size_type kMaxReferenceLength = 16;

// The characters XML allows in a document.
bool IsXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The character a reference names ("amp", "#38", "#x26"), or false.
bool ReadReference(const std::string &name, std::uint32_t &c) {
    static const struct {
        const char *name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &entity : kEntities) {
        if (name == entity.name) {
            c = static_cast<unsigned char>(entity.c);
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#') return false;
    bool hex = name[1] == 'x';
    std::string::size_type first = hex ? 2 : 1;
    if (first >= name.size()) return false;
    std::uint32_t value = 0;
    for (std::string::size_type i = first; i < name.size(); ++i) {
        char d = name[i];
        std::uint32_t digit;
        if (d >= '0' && d <= '9') {
            digit = static_cast<std::uint32_t>(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
            digit = static_cast<std::uint32_t>(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
            digit = static_cast<std::uint32_t>(d - 'A' + 10);
        } else {
            return false;
        }
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) return false;
    }
    if (!IsXmlChar(value)) return false;
    c = value;
    return true;
}

void AppendCharacter(std::string &out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    out += WideToAnsiText(std::wstring(1, static_cast<wchar_t>(c)));
}

}  // namespace

std::string EscapeXmlText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string DecodeXmlText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type amp = text.find('&', pos);
        if (amp == std::string::npos) break;
        out.append(text, pos, amp - pos);
        std::string::size_type semicolon = text.find(';', amp + 1);
        std::uint32_t c = 0;
        if (semicolon != std::string::npos && semicolon - amp <= kMaxReferenceLength &&
            ReadReference(text.substr(amp + 1, semicolon - amp - 1), c)) {
            AppendCharacter(out, c);
            pos = semicolon + 1;
        } else {
            out += '&';
            pos = amp + 1;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}
