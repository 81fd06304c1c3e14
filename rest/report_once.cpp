#include "rest/report_once.h"

#include "rest/response_head.h"

bool ReportUnreadable(ReportOnce &report, int status, bool readable) {
    if (status == kNoResponse) {
        report(kNoResponse, kConnectionError, nullptr);
        return true;
    }
    if (!readable) {
        report(status, "", nullptr);
        return true;
    }
    return false;
}

void ReportStatusAndBody(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length,
                         ResultCallback callback) {
    ReportOnce report(std::move(callback));
    try {
        std::string text = BodyText(body, length);
        body.reset();
        report(ResponseStatus(headers), text, nullptr);
    } catch (...) {
        report.Failed("");
    }
}
