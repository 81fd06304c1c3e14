// Keys and values from the host, encoded for an address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "common/percent_encoding.h"

namespace {

bool Unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower-case digits are not what the encoder writes
}

// Decodes, checking that the text holds only what the encoder may write.
std::string Decode(const std::string &encoded, bool slashKept) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            FUZZ_CHECK(i + 2 < encoded.size());
            int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
            FUZZ_CHECK(high >= 0 && low >= 0);
            text += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            FUZZ_CHECK(Unreserved(c) || (slashKept && c == '/'));
            text += c;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(Decode(PercentEncode(text, true), true) == text);
    FUZZ_CHECK(Decode(PercentEncode(text, false), false) == text);
    return 0;
}
