// The bucket list: a GET of the endpoint itself, answered with every name.
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/request_hand_over.h"
#include "rest/response_head.h"
#include "rest/response_parsing.h"
#include "rest/service_constants.h"

void COssApi::ListBuckets(ResultCallback callback) {
    HandOver([&] { return BindHandler(&COssApi::OnListBuckets, callback); },
             [&](PreparedRequest &request) {
                 ServiceAddress(request, "GET");
                 return true;
             });
}

void COssApi::OnListBuckets(const HeaderMap &headers, std::unique_ptr<char[]> body,
                            std::size_t length, ResultCallback callback) {
    ReportOnce report(std::move(callback));
    try {
        int status = ResponseStatus(headers);
        if (ReportUnreadable(report, status, body != nullptr)) return;
        std::string text = BodyText(body, length);
        body.reset();
        // Passed even when empty: the answer came, it names no bucket.
        std::vector<std::string> names = ReadBucketNames(text);
        report(status, text, &names);
    } catch (...) {
        report.Failed(kConnectionError);
    }
}
