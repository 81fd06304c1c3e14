// The object listing: one GET per page, each page's answer asking for the
// next while the service names one, and one report after the last.
#include "common/text_convert.h"
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/request_hand_over.h"
#include "rest/response_head.h"
#include "rest/response_parsing.h"
#include "rest/service_constants.h"

void COssApi::ListObjects(const std::string &bucket, ResultCallback callback,
                          const std::string &prefix, const std::string &delimiter,
                          const std::string &marker, const std::string &maxKeys,
                          std::shared_ptr<objectList> list) {
    RequestListPage(bucket, std::move(callback), prefix, delimiter, marker, maxKeys,
                    std::move(list));
}

void COssApi::RequestListPage(const std::string &bucket, ResultCallback callback,
                              const std::string &prefix, const std::string &delimiter,
                              const std::string &marker, const std::string &maxKeys,
                              std::shared_ptr<objectList> list) {
    HandOver(
        [&]() -> ResponseCallback {
            if (!list) {
                list = std::make_shared<objectList>();
                list->bucket = bucket;
                list->prefix = prefix;
                list->delimiter = delimiter;
                list->maxKeys = maxKeys;
            }
            std::shared_ptr<COssApi> self = Self();
            return [self, callback, list](const HeaderMap &headers, std::unique_ptr<char[]> body,
                                          std::size_t length) {
                self->OnListObjects(headers, std::move(body), length, callback, list);
            };
        },
        [&](PreparedRequest &request) {
            Address(request, "GET", bucket, "");
            // The parameters keep this order; prefix and delimiter are always
            // present, the marker only after the first page.
            request.query = {{"max-keys", AnsiToUtf8Text(maxKeys)},
                             {"prefix", AnsiToUtf8Text(prefix)},
                             {"delimiter", AnsiToUtf8Text(delimiter)}};
            if (!marker.empty()) request.query.push_back({"marker", AnsiToUtf8Text(marker)});
            return true;
        });
}

void COssApi::OnListObjects(const HeaderMap &headers, std::unique_ptr<char[]> body,
                            std::size_t length, ResultCallback callback,
                            std::shared_ptr<objectList> list) {
    ReportOnce report(std::move(callback));
    try {
        int status = ResponseStatus(headers);
        if (ReportUnreadable(report, status, body && list)) return;
        std::string text = BodyText(body, length);
        body.reset();
        // Exactly one conversion: the front may have made it already.
        if (!BodyAlreadyAnsi(headers)) text = Utf8ToAnsiText(text);

        std::string previousMarker = list->nextMarker;
        ReadListingPage(text, *list);
        if (list->nextMarker.empty()) {
            report(status, text, list.get());
            return;
        }
        // A service that names the same page again would be asked forever.
        if (list->nextMarker == previousMarker) {
            report(kNoResponse, kConnectionError, nullptr);
            return;
        }
        std::string bucket = list->bucket, prefix = list->prefix, delimiter = list->delimiter,
                    marker = list->nextMarker, pageKeys = list->maxKeys;
        ResultCallback next = report.Release();
        RequestListPage(bucket, std::move(next), prefix, delimiter, marker, pageKeys,
                        std::move(list));
    } catch (...) {
        report.Failed(kConnectionError);
    }
}
