#include "rest/report_once.h"

#include "rest/response_head.h"

void ReportStatusAndBody(const HeaderMap &headers, std::unique_ptr<char[]> body,
                         std::size_t length, ResultCallback callback) {
    ReportOnce report(std::move(callback));
    try {
        std::string text = BodyText(body, length);
        body.reset();
        report(ResponseStatus(headers), text, nullptr);
    } catch (...) {
        report.Failed("");
    }
}
