// Bucket names from the host, given to a request member. A name outside the
// service's rule sends nothing; a name within it yields an address whose
// host is exactly the bucket's host name, so no name can steer a request to
// another host, port, path or query.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "http/address.h"
#include "rest/bucket_name.h"
#include "rest/fake_http.h"
#include "rest/oss_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bucket(reinterpret_cast<const char *>(data), size);
    auto front = std::make_unique<FakeHttp>("oss.test");
    FakeHttp *sent = front.get();
    auto api = std::make_shared<COssApi>(std::move(front));
    api->ListObjects(
        bucket, [](int, const std::string &, void *) {}, "docs/", "/", "", "100", nullptr);
    if (!IsBucketName(bucket)) {
        FUZZ_CHECK(sent->sent.empty());
        return 0;
    }
    FUZZ_CHECK(sent->sent.size() == 1);
    AddressParts parts = SplitAddress(sent->sent[0].address);
    FUZZ_CHECK(parts.useTls);
    FUZZ_CHECK(parts.authority == bucket + ".oss.test");
    FUZZ_CHECK(parts.target.rfind("/?max-keys=100&prefix=docs%2F&delimiter=%2F", 0) == 0);
    // Unanswered, the request holds the client through its handler.
    sent->sent.clear();
    return 0;
}
