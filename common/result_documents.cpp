#include "common/result_documents.h"

#include <cctype>
#include <json/json.h>

#include "common/object_urls.h"
#include "common/text_convert.h"
#include "ossbridge.h"

namespace {

// The document keys, made once.
const std::string kType = "type";
const std::string kErrorCode = "errorcode";
const std::string kErrorInfo = "errorinfo";
const std::string kData = "data";
const std::string kBucketList = "bucketlist";
const std::string kBucket = "bucket";
const std::string kObjectList = "objectlist";
const std::string kFileName = "filename";
const std::string kFileSize = "filesize";
const std::string kUrl = "url";
const std::string kTime = "time";

// The writer escapes control bytes with lower-case hex digits; hosts expect
// upper case. Only "\u" escapes change: a literal backslash is written "\\".
void UpperCaseUnicodeEscapes(std::string &text) {
    for (std::string::size_type i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] == 'u') {
            for (std::string::size_type j = i + 2; j < i + 6 && j < text.size(); ++j) {
                text[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[j])));
            }
            i += 5;
        } else {
            ++i;
        }
    }
}

}  // namespace

std::string WriteCompactDocument(const Json::Value &root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;  // copy bytes above 127 as they are
    std::string text = Json::writeString(builder, root);
    UpperCaseUnicodeEscapes(text);
    text += '\n';
    return text;
}

std::string BucketListDocument(bool succeeded, const std::vector<std::string> &names) {
    Json::Value root;
    root[kType] = kBucketList;
    if (!succeeded) {
        root[kErrorCode] = OSS_LIST_FAILED;
        return WriteCompactDocument(root);
    }
    root[kErrorCode] = 0;
    Json::Value data;  // stays null without elements
    for (const std::string &name : names) {
        Json::Value entry;
        entry[kBucket] = name;
        data.append(entry);
    }
    root[kData] = data;
    return WriteCompactDocument(root);
}

std::string ShortenFolderName(const std::string &commonPrefix) {
    std::string::size_type slash = commonPrefix.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == commonPrefix.size()) {
        return commonPrefix;
    }
    return commonPrefix.substr(slash + 1);
}

std::string ObjectListDocument(const std::vector<std::string> &commonPrefixes,
                               const std::vector<ListedObject> &items, const std::wstring &bucket,
                               const std::string &endpoint) {
    Json::Value root;
    root[kType] = kObjectList;
    root[kErrorCode] = 0;
    Json::Value data;  // stays null without elements
    for (const std::string &prefix : commonPrefixes) {
        Json::Value entry;
        entry[kFileName] = ShortenFolderName(prefix);
        data.append(entry);
    }
    for (const ListedObject &item : items) {
        if (!item.key.empty() && item.key.back() == '/') continue;
        std::string::size_type slash = item.key.rfind('/');
        std::string folder = slash == std::string::npos ? "" : item.key.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? item.key : item.key.substr(slash + 1);
        std::vector<std::wstring> urls =
            BuildObjectUrls({AnsiToWideText(name)}, bucket, AnsiToWideText(folder), endpoint);
        Json::Value entry;
        entry[kFileName] = name;
        entry[kFileSize] = std::to_string(item.size);
        entry[kTime] = item.lastModified;
        entry[kUrl] = WideToAnsiText(urls.front());
        data.append(entry);
    }
    root[kData] = data;
    return WriteCompactDocument(root);
}

std::string ObjectListFailureDocument(int code, const std::string &message) {
    Json::Value root;
    root[kType] = kObjectList;
    root[kErrorCode] = code;
    root[kErrorInfo] = message;
    return WriteCompactDocument(root);
}
