// A multipart upload: its start (answered with the upload id), its parts
// (answered like a whole file, see put_object.cpp) and its completion.
#include <string>

#include "common/strings.h"
#include "common/text_convert.h"
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/request_hand_over.h"
#include "rest/response_head.h"
#include "rest/response_parsing.h"
#include "rest/service_constants.h"

void COssApi::InitiateMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                      ResultCallback callback) {
    HandOver([&] { return BindHandler(&COssApi::OnInitiateMultipartUpload, callback); },
             [&](PreparedRequest &request) {
                 Address(request, "POST", bucket, objectKey);
                 request.query = {{"uploads", "", false, true}};
                 return true;
             });
}

void COssApi::OnInitiateMultipartUpload(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                        std::size_t length, ResultCallback callback) {
    ReportOnce report(std::move(callback));
    try {
        int status = ResponseStatus(headers);
        if (ReportUnreadable(report, status, body != nullptr)) return;
        std::string text = BodyText(body, length);
        body.reset();
        report(status, ReadUploadId(text), nullptr);
    } catch (...) {
        report.Failed(kConnectionError);
    }
}

void COssApi::UploadPart(const std::string &bucket, const std::string &objectKey,
                         const FileRange &file, const std::string &uploadId, int partIndex,
                         std::uint64_t offset, std::uint64_t length, ResultCallback callback) {
    HandOver(
        [&] { return BindHandler(&COssApi::OnPutResult, callback); },
        [&](PreparedRequest &request) {
            std::string key = ReplaceAll(objectKey, "\\", "/");
            Address(request, "PUT", bucket, key);
            // The service numbers parts from 1.
            request.query = {
                {"partNumber", std::to_string(static_cast<long long>(partIndex) + 1), true, true},
                {"uploadId", AnsiToUtf8Text(uploadId), true, true}};
            request.body = RequestBody::Of(file.Part(offset, length));
            return true;
        });
}

void COssApi::CompleteMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                      const std::string &uploadId,
                                      const std::vector<std::string> &etags,
                                      ResultCallback callback) {
    HandOver([&] { return BindHandler(&COssApi::OnCompleteMultipartUpload, callback); },
             [&](PreparedRequest &request) {
                 // Parts are numbered by their position; the service wants bare ETags.
                 std::string body = "<CompleteMultipartUpload>";
                 for (std::size_t i = 0; i < etags.size(); ++i) {
                     body += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                             ReplaceAll(etags[i], "\"", "") + "</ETag></Part>";
                 }
                 body += "</CompleteMultipartUpload>";
                 Address(request, "POST", bucket, objectKey);
                 request.query = {{"uploadId", AnsiToUtf8Text(uploadId), true, true}};
                 request.body = RequestBody::Bytes(std::move(body));
                 return true;
             });
}

void COssApi::OnCompleteMultipartUpload(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                        std::size_t length, ResultCallback callback) {
    ReportStatusAndBody(headers, std::move(body), length, std::move(callback));
}
