#include "gbk.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

// Unconvertible bytes become "?" so a name is always shown.
std::string Convert(const char *to, const char *from, const std::string &text) {
    const bool fromUtf8 = std::string(from) == "UTF-8";
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    std::vector<char> buffer(4 * text.size() + 16);
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char *dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.push_back('?');
            ++in;
            --inLeft;
            // One "?" per character: skip the rest of a UTF-8 sequence.
            while (fromUtf8 && inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToGbk(const std::string &text) { return Convert("GBK", "UTF-8", text); }
std::string GbkToUtf8(const std::string &text) { return Convert("UTF-8", "GBK", text); }
