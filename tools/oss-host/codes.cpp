#include "codes.h"

#include <map>

#include "ossbridge.h"

namespace {

std::string Lookup(const std::map<int, const char *> &table, int code) {
    auto it = table.find(code);
    std::string text = it == table.end() ? "unknown code" : it->second;
    return "code " + std::to_string(code) + ": " + text;
}

}  // namespace

std::string ExportCodeText(int code) {
    static const std::map<int, const char *> table = {
        {OSS_OK, "started"},
        {OSS_ALREADY_LOGGED, "already logged in"},
        {OSS_NOT_LOGGED, "not logged in (or no callback given)"},
        {OSS_UPLOAD_REFUSED, "the upload did not start"},
        {OSS_BUSY, "an operation of the same kind is still running"},
    };
    return Lookup(table, code);
}

std::string UploadCodeText(int code) {
    static const std::map<int, const char *> table = {
        {OSS_UPLOAD_STORED, "the file is stored"},
        {OSS_UPLOAD_FAILED,
         "listing the target folder failed, or the file was abandoned after its retries"},
        {OSS_UPLOAD_PROGRESS, "in progress"},
        {OSS_UPLOAD_STARTED, "the transfer starts"},
        {OSS_UPLOAD_EXISTS, "an object of that name already exists; nothing was uploaded"},
        {OSS_UPLOAD_STOPPED, "the upload was stopped"},
    };
    return Lookup(table, code);
}

std::string DeleteCodeText(int code) {
    static const std::map<int, const char *> table = {
        {OSS_DELETE_DONE, "deleted"},
        {OSS_DELETE_FAILED, "the existence check or a delete request failed"},
        {OSS_DELETE_NOT_FOUND, "not found"},
    };
    return Lookup(table, code);
}

std::string DownloadCodeText(int code) {
    static const std::map<int, const char *> table = {
        {OSS_OK, "downloaded"},
        {OSS_DOWNLOAD_FAILED,
         "connection or transfer failed, the server refused, or the download was cancelled"},
        {OSS_TARGET_UNWRITABLE, "the local file cannot be created"},
    };
    return Lookup(table, code);
}
