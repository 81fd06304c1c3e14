// A response head as a peer may send it: the head map, the status, the
// charset test, and the body framing read from the same head.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "http/body_reader.h"
#include "http/response.h"
#include "rest/response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t blank = input.find("\r\n\r\n");
    const std::string head = blank == std::string::npos ? input : input.substr(0, blank + 4);

    HeaderMap headers = ParseResponseHead(head);
    FUZZ_CHECK(headers.count("responeCode") == 1);
    if (head.find("HTTP") == std::string::npos) {
        FUZZ_CHECK(headers.size() == 1 && headers["responeCode"] == "-1");
        FUZZ_CHECK(ResponseStatus(headers) == -1);
    }
    for (const auto &entry : headers) {
        // Keys are word characters only; values never run past their line.
        if (entry.first == "responeCode") continue;
        FUZZ_CHECK(!entry.first.empty());
        FUZZ_CHECK(entry.second.find("\r\n") == std::string::npos);
    }
    (void)DeclaresUtf8(head);

    BodyReader reader(head);
    if (blank != std::string::npos) {
        const std::string rest = input.substr(blank + 4);
        reader.Feed(rest.data(), rest.size());
    }
    reader.EndOfStream();
    FUZZ_CHECK(reader.status() != BodyReader::Status::NeedMore);
    if (reader.status() == BodyReader::Status::Done) FUZZ_CHECK(reader.body().size() <= size);
    return 0;
}
