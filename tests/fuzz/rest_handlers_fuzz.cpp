// A whole response (head, blank line, body) given to the handlers of the
// bucket list, a listing page, an upload start and an upload completion,
// prepared as the HTTP front prepares it. The first byte picks the handler.
// Each must report exactly once, or (a listing with a next page) ask for
// exactly one next page instead.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/result_documents.h"
#include "fuzz/fuzz_check.h"
#include "http/response.h"
#include "rest/fake_http.h"
#include "rest/oss_api.h"

namespace {

class HandlerProbe : public COssApi {
public:
    explicit HandlerProbe(std::unique_ptr<CHttp> front) : COssApi(std::move(front)) {}
    using COssApi::OnCompleteMultipartUpload;
    using COssApi::OnInitiateMultipartUpload;
    using COssApi::OnListBuckets;
    using COssApi::OnListObjects;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const int which = data[0] % 4;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::size_t blank = input.find("\r\n\r\n");
    const std::string head = blank == std::string::npos ? input : input.substr(0, blank + 4);
    const std::string rest = blank == std::string::npos ? std::string() : input.substr(blank + 4);

    HeaderMap headers = ParseResponseHead(head);
    std::unique_ptr<char[]> body(new char[rest.size() + 1]);
    std::memcpy(body.get(), rest.data(), rest.size());
    body[rest.size()] = '\0';
    std::size_t length = rest.size();
    if (DeclaresUtf8(head)) {
        length = Utf8ToAnsiBuffer(body.get(), body);
        headers[kBodyConvertedKey] = "1";
    }

    auto front = std::make_unique<FakeHttp>();
    FakeHttp *sent = front.get();
    auto api = std::make_shared<HandlerProbe>(std::move(front));
    int calls = 0;
    // The code is the peer's status as sent (any integer); what matters is
    // that it comes once and its data can be used.
    ResultCallback callback = [&](int, const std::string &, void *result) {
        ++calls;
        if (which == 0 && result) {
            // What the storage layer does with the names.
            const auto &names = *static_cast<std::vector<std::string> *>(result);
            (void)BucketListDocument(true, names);
        }
        if (which == 1 && result) {
            const auto &list = *static_cast<objectList *>(result);
            std::vector<ListedObject> items;
            for (const auto &item : list.items) {
                items.push_back(ListedObject{item->key, item->lastModified, item->size});
            }
            (void)ObjectListDocument(list.commonPrefixes, items, L"bucket", "oss.aliyuncs.com");
        }
    };

    switch (which) {
        case 0:
            api->OnListBuckets(headers, std::move(body), length, callback);
            break;
        case 1: {
            auto list = std::make_shared<objectList>();
            list->bucket = "bucket";
            list->delimiter = "/";
            api->OnListObjects(headers, std::move(body), length, callback, list);
            break;
        }
        case 2:
            api->OnInitiateMultipartUpload(headers, std::move(body), length, callback);
            break;
        default:
            api->OnCompleteMultipartUpload(headers, std::move(body), length, callback);
            break;
    }
    FUZZ_CHECK(calls + static_cast<int>(sent->sent.size()) == 1);
    // A page request holds the client, which owns the front holding it.
    sent->sent.clear();
    return 0;
}
