#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

// The JSON documents handed to the host's listing callbacks. Texts stay in
// the ANSI code page: bytes above 127 are copied unchanged.

// Compact text of a value: members in byte order of their keys, no spaces,
// control characters escaped (\uXXXX with upper-case digits where no short
// escape exists), one line feed at the end.
std::string WriteCompactDocument(const Json::Value &root);

// {"data":[{"bucket":name},...] or null,"errorcode":0,"type":"bucketlist"}, or
// {"errorcode":9,"type":"bucketlist"} on failure.
std::string BucketListDocument(bool succeeded, const std::vector<std::string> &names);

struct ListedObject {
    std::string key;
    std::string lastModified;
    std::int64_t size = 0;
};

// The success document of an object listing of `bucket` (wide, for the
// object addresses at `endpoint`): folder entries for the common prefixes,
// then object entries; folder markers (keys ending in "/") get no entry.
std::string ObjectListDocument(const std::vector<std::string> &commonPrefixes,
                               const std::vector<ListedObject> &items, const std::wstring &bucket,
                               const std::string &endpoint);

// {"errorcode":code,"errorinfo":message,"type":"objectlist"}
std::string ObjectListFailureDocument(int code, const std::string &message);

// The folder entry's name: a common prefix without its first component, when
// its first "/" is neither its first nor its last character.
std::string ShortenFolderName(const std::string &commonPrefix);
