#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/response_head.h"
#include "rest/response_parsing.h"
#include "rest/service_constants.h"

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

void COssApi::OnInitiateMultipartUpload(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                        std::size_t length, ResultCallback callback) {
    ReportOnce report(std::move(callback));
    try {
        int status = ResponseStatus(headers);
        if (status == kNoResponse) {
            report(kNoResponse, kConnectionError, nullptr);
        } else if (!body) {
            report(status, "", nullptr);
        } else {
            std::string text = BodyText(body, length);
            body.reset();
            report(status, ReadUploadId(text), nullptr);
        }
    } catch (...) {
        report.Failed(kConnectionError);
    }
}

void COssApi::OnCompleteMultipartUpload(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                        std::size_t length, ResultCallback callback) {
    ReportStatusAndBody(headers, std::move(body), length, std::move(callback));
}
