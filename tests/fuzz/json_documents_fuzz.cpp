// The documents built from names, keys and messages: each must be one line
// of JSON that reads back to the same texts. Input: fields split at "\n".
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/result_documents.h"
#include "fuzz/fuzz_check.h"

namespace {

Json::Value Read(const std::string &document) {
    FUZZ_CHECK(!document.empty() && document.back() == '\n');
    FUZZ_CHECK(document.find('\n') == document.size() - 1);
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    std::istringstream in(document);
    FUZZ_CHECK(Json::parseFromStream(builder, in, &root, &errors));
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\n', start);
        fields.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    Json::Value buckets = Read(BucketListDocument(true, fields));
    FUZZ_CHECK(buckets["data"].size() == fields.size());
    for (Json::ArrayIndex i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(buckets["data"][i]["bucket"].asString() == fields[i]);
    }

    Json::Value failure = Read(ObjectListFailureDocument(-1, input));
    FUZZ_CHECK(failure["errorinfo"].asString() == input);

    // Alternate fields as common prefixes and object keys.
    std::vector<std::string> prefixes;
    std::vector<ListedObject> items;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i % 2 == 0) {
            prefixes.push_back(fields[i]);
        } else {
            items.push_back(ListedObject{fields[i], fields[i], static_cast<std::int64_t>(i)});
        }
        (void)ShortenFolderName(fields[i]);
    }
    (void)Read(ObjectListDocument(prefixes, items, L"bucket", "oss.aliyuncs.com"));
    return 0;
}
