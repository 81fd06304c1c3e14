// Character data as the service writes it, and the library's own escaping
// read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "rest/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string decoded = DecodeXmlText(text);
    // Every reference is longer than the character it stands for.
    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(DecodeXmlText(EscapeXmlText(text)) == text);
    return 0;
}
