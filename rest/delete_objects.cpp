// The multi-object delete: one POST naming up to a batch of keys, quiet, so
// the answer names only the keys that failed.
#include "common/text_convert.h"
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/request_hand_over.h"
#include "rest/service_constants.h"
#include "rest/xml_text.h"

void COssApi::DeleteMultipleObjects(const std::string &bucket, std::vector<std::string> keys,
                                    ResultCallback callback) {
    HandOver([&] { return BindHandler(&COssApi::OnDeleteMultipleObjects, callback); },
             [&](PreparedRequest &request) {
                 std::string body = kDeleteBodyOpening;
                 for (const std::string &key : keys) {
                     body += "<Object><Key>" + EscapeXmlText(key) + "</Key></Object>";
                 }
                 body += "</Delete>";
                 Address(request, "POST", bucket, "");
                 request.query = {{"delete", "", false, true}};
                 request.body = RequestBody::Bytes(AnsiToUtf8Text(body));
                 return true;
             });
}

void COssApi::OnDeleteMultipleObjects(const HeaderMap &headers, std::unique_ptr<char[]> body,
                                      std::size_t length, ResultCallback callback) {
    ReportStatusAndBody(headers, std::move(body), length, std::move(callback));
}
