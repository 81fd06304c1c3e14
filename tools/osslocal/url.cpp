/*
 * Turns a raw request target into a decoded path and an ordered parameter list, and
 * percent-encodes text in the other direction. ParseTarget splits on the raw separators first and
 * decodes each piece afterwards, so an escaped separator stays data. Malformed escapes pass
 * through as plain text instead of failing.
 */
#include "url.h"

namespace osslocal {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the
        // end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string PercentEncode(const std::string &text, bool keep_slash) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would make c >> 4 a negative index into kHex; byte 0xE9
    // becomes "%E9".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool Query::Has(const std::string &name) const {
    for (const auto &p : params)
        if (p.first == name) return true;
    return false;
}

// The first match wins when a name repeats. Has tells an absent parameter from an empty one.
std::string Query::Get(const std::string &name) const {
    for (const auto &p : params)
        if (p.first == name) return p.second;
    return {};
}

Target ParseTarget(const std::string &target) {
    Target result;
    size_t question = target.find('?');
    result.path = PercentDecode(target.substr(0, question));
    if (result.path.empty() || result.path[0] != '/') result.path.insert(0, "/");
    if (question == std::string::npos) return result;
    std::string query = target.substr(question + 1);
    size_t start = 0;
    // Empty items are skipped: "x=1&&y" yields ("x", "1") and ("y", "").
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        std::string item = query.substr(start, amp - start);
        if (!item.empty()) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c".
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                result.query.params.emplace_back(PercentDecode(item), std::string());
            else
                result.query.params.emplace_back(PercentDecode(item.substr(0, eq)),
                                                 PercentDecode(item.substr(eq + 1)));
        }
        start = amp + 1;
    }
    return result;
}

}  // namespace osslocal
