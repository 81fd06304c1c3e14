#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

constexpr const char *kAnsiCharset = "GBK";
constexpr const char *kUtf8Charset = "UTF-8";
// wchar_t is UTF-32 in the host's byte order on every supported target.
constexpr const char *kWideCharset = "WCHAR_T";

// One descriptor per thread and direction: iconv_t keeps shift state and may
// not be shared between threads.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }
    void Reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

// Runs one conversion; on an input unit that cannot be converted it writes
// `replacement`, skips `skip` input bytes and goes on.
std::string Run(const Converter &conv, const char *in, std::size_t inLength, std::size_t skip,
                const std::string &replacement) {
    std::string out;
    if (!conv.Valid() || inLength == 0) return out;
    conv.Reset();
    out.resize(inLength * 2 + 16);
    char *inPtr = const_cast<char *>(in);
    std::size_t inLeft = inLength;
    std::size_t used = 0;
    while (inLeft > 0) {
        char *outPtr = &out[used];
        std::size_t outLeft = out.size() - used;
        std::size_t rc = iconv(conv.Handle(), &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ: an unconvertible unit; EINVAL: a unit cut off at the end.
        std::size_t step = skip < inLeft ? skip : inLeft;
        inPtr += step;
        inLeft -= step;
        out.resize(used);
        out += replacement;
        used = out.size();
        out.resize(used + inLeft * 2 + 16);
    }
    // Flush any shift state.
    out.resize(used + 16);
    char *outPtr = &out[used];
    std::size_t outLeft = out.size() - used;
    iconv(conv.Handle(), nullptr, nullptr, &outPtr, &outLeft);
    used = out.size() - outLeft;
    out.resize(used);
    return out;
}

std::wstring ToWide(const std::string &bytes) {
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty())
        bytes.copy(reinterpret_cast<char *>(&wide[0]), wide.size() * sizeof(wchar_t));
    return wide;
}

std::string WideReplacement(wchar_t ch) {
    return std::string(reinterpret_cast<const char *>(&ch), sizeof(wchar_t));
}

}  // namespace

std::wstring DecodeAnsi(const char *text, std::size_t length) {
    thread_local Converter conv(kWideCharset, kAnsiCharset);
    return ToWide(Run(conv, text, length, 1, WideReplacement(L'?')));
}

std::string EncodeAnsi(const wchar_t *text, std::size_t length) {
    thread_local Converter conv(kAnsiCharset, kWideCharset);
    return Run(conv, reinterpret_cast<const char *>(text), length * sizeof(wchar_t),
               sizeof(wchar_t), "?");
}

std::wstring DecodeUtf8(const char *text, std::size_t length) {
    thread_local Converter conv(kWideCharset, kUtf8Charset);
    return ToWide(Run(conv, text, length, 1, WideReplacement(static_cast<wchar_t>(0xFFFD))));
}

std::string EncodeUtf8(const wchar_t *text, std::size_t length) {
    thread_local Converter conv(kUtf8Charset, kWideCharset);
    return Run(conv, reinterpret_cast<const char *>(text), length * sizeof(wchar_t),
               sizeof(wchar_t), "\xEF\xBF\xBD");
}

std::size_t Utf16Length(const wchar_t *text, std::size_t length) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < length; ++i) {
        units += static_cast<unsigned long>(text[i]) > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace platform
