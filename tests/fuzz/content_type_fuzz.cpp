// Local paths from the host; the result goes into a request header line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "rest/content_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string path(reinterpret_cast<const char *>(data), size);
    const std::string type = GetContentType(path);
    FUZZ_CHECK(!type.empty());
    FUZZ_CHECK(type.find_first_of("\r\n") == std::string::npos);
    return 0;
}
