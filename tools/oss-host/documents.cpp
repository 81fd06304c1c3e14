#include "documents.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>

namespace {

bool Parse(const std::string &json, Json::Value &root, const char *type) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return false;
    return root.isObject() && root["type"].asString() == type && root["errorcode"].isInt();
}

}  // namespace

bool DocumentErrorCode(const std::string &json, int &errorcode) {
    // Quotes inside strings are escaped, so only the member itself reads
    // "errorcode": with its quotes; it follows "data", so look from the end.
    static const std::string key = "\"errorcode\":";
    std::size_t at = json.rfind(key);
    if (at == std::string::npos) return false;
    const char *text = json.c_str() + at + key.size();
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return false;
    errorcode = static_cast<int>(value);
    return true;
}

bool ParseObjectList(const std::string &json, ObjectListing &listing) {
    Json::Value root;
    if (!Parse(json, root, "objectlist")) return false;
    listing.errorcode = root["errorcode"].asInt();
    listing.errorinfo = root["errorinfo"].asString();
    for (const Json::Value &item : root["data"]) {
        ListingEntry entry;
        entry.name = item["filename"].asString();
        entry.folder = !item.isMember("filesize");
        if (!entry.folder) {
            entry.size = std::strtoull(item["filesize"].asString().c_str(), nullptr, 10);
            entry.time = item["time"].asString();
            entry.url = item["url"].asString();
        }
        listing.entries.push_back(std::move(entry));
    }
    return true;
}

bool ParseBucketList(const std::string &json, BucketListing &listing) {
    Json::Value root;
    if (!Parse(json, root, "bucketlist")) return false;
    listing.errorcode = root["errorcode"].asInt();
    for (const Json::Value &item : root["data"]) listing.names.push_back(item["bucket"].asString());
    return true;
}
