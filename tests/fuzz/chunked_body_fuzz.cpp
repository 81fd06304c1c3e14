// A chunked body as a peer may send it. The first byte picks how the rest
// is cut into reads; the outcome must not depend on the cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "http/body_reader.h"

namespace {

const char kChunkedHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

BodyReader::Status Decode(const std::string &bytes, std::size_t piece, std::string &body) {
    BodyReader reader(kChunkedHead);
    for (std::size_t at = 0; at < bytes.size() && reader.status() == BodyReader::Status::NeedMore;
         at += piece) {
        std::size_t count = std::min(piece, bytes.size() - at);
        reader.Feed(bytes.data() + at, count);
    }
    BodyReader::Status status = reader.status();
    if (status == BodyReader::Status::Done) body = reader.body();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] % 17) + 1;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::string whole, pieces;
    BodyReader::Status atOnce = Decode(bytes, bytes.size() + 1, whole);
    BodyReader::Status cut = Decode(bytes, piece, pieces);
    FUZZ_CHECK(atOnce == cut);
    FUZZ_CHECK(whole == pieces);
    // Decoding only removes framing.
    FUZZ_CHECK(whole.size() <= bytes.size());
    return 0;
}
