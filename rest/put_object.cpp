// A whole file as one object: a PUT of the file's bytes, answered with the
// object's ETag. Parts of a multipart upload are answered the same way.
#include <string>

#include "common/strings.h"
#include "rest/content_types.h"
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/request_hand_over.h"
#include "rest/response_head.h"

void COssApi::PutObject(const std::string &bucket, const FileRange &file,
                        const std::string &objectKey, ResultCallback callback) {
    HandOver([&] { return BindHandler(&COssApi::OnPutResult, callback); },
             [&](PreparedRequest &request) {
                 std::string path = ReplaceAll(file.path(), "\\", "/");
                 std::string key = objectKey;
                 if (key.empty()) {
                     std::string::size_type slash = path.rfind('/');
                     key = slash == std::string::npos ? path : path.substr(slash + 1);
                 }
                 Address(request, "PUT", bucket, key);
                 request.contentType = GetContentType(path);
                 // Offset 0 and length 0: the whole file is the body.
                 request.body = RequestBody::Of(file.Part(0, 0));
                 return true;
             });
}

void COssApi::OnPutResult(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t,
                          ResultCallback callback) {
    ReportOnce report(std::move(callback));
    try {
        body.reset();
        // Quotes kept: the completion of a multipart upload strips them.
        report(ResponseStatus(headers), HeaderValue(headers, "ETag"), nullptr);
    } catch (...) {
        report.Failed("");
    }
}
