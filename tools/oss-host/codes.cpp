#include "codes.h"

#include <map>

namespace {

std::string Lookup(const std::map<int, const char *> &table, int code) {
    auto it = table.find(code);
    std::string text = it == table.end() ? "unknown code" : it->second;
    return "code " + std::to_string(code) + ": " + text;
}

}  // namespace

std::string ExportCodeText(int code) {
    static const std::map<int, const char *> table = {
        {0, "started"},
        {1, "already logged in"},
        {2, "not logged in (or no callback given)"},
        {3, "the upload did not start"},
        {12, "an operation of the same kind is still running"},
    };
    return Lookup(table, code);
}

std::string UploadCodeText(int code) {
    static const std::map<int, const char *> table = {
        {0, "the file is stored"},
        {3, "listing the target folder failed, or the file was abandoned after its retries"},
        {4, "in progress"},
        {10, "the transfer starts"},
        {11, "an object of that name already exists; nothing was uploaded"},
        {13, "the upload was stopped"},
    };
    return Lookup(table, code);
}

std::string DeleteCodeText(int code) {
    static const std::map<int, const char *> table = {
        {0, "deleted"},
        {8, "the existence check or a delete request failed"},
        {14, "not found"},
    };
    return Lookup(table, code);
}

std::string DownloadCodeText(int code) {
    static const std::map<int, const char *> table = {
        {0, "downloaded"},
        {5, "connection or transfer failed, the server refused, or the download was cancelled"},
        {7, "the local file cannot be created"},
    };
    return Lookup(table, code);
}
