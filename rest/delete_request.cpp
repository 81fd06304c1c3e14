#include "common/text_convert.h"
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/response_head.h"
#include "rest/service_constants.h"
#include "rest/xml_text.h"

void COssApi::DeleteMultipleObjects(const std::string &bucket, std::vector<std::string> keys,
                                    ResultCallback callback) {
    bool handedOver = false;
    try {
        std::string body = kDeleteBodyOpening;
        for (const std::string &key : keys) {
            body += "<Object><Key>" + EscapeXmlText(key) + "</Key></Object>";
        }
        body += "</Delete>";
        body = AnsiToUtf8Text(body);
        std::string address = BucketAddress(bucket, "?delete");
        ResponseCallback onResponse = BindHandler(&COssApi::OnDeleteMultipleObjects, callback);
        handedOver = true;
        front_->Post(address, body, std::move(onResponse), true);
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, "");
    }
}

void COssApi::OnDeleteMultipleObjects(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                      std::size_t length, ResultCallback callback) {
    ReportStatusAndBody(headers, std::move(body), length, std::move(callback));
}
