#include "common/text_convert.h"
#include "rest/oss_api.h"
#include "rest/report_once.h"
#include "rest/response_head.h"
#include "rest/response_parsing.h"
#include "rest/service_constants.h"

void COssApi::OnListBuckets(const HeaderMap &headers, std::unique_ptr<char[]> body,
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
            // Passed even when empty: the answer came, it names no bucket.
            std::vector<std::string> names = ReadBucketNames(text);
            report(status, text, &names);
        }
    } catch (...) {
        report.Failed(kConnectionError);
    }
}

void COssApi::OnListObjects(const HeaderMap &headers, std::unique_ptr<char[]> body,
                            std::size_t length, ResultCallback callback,
                            std::shared_ptr<objectList> list) {
    ReportOnce report(std::move(callback));
    try {
        int status = ResponseStatus(headers);
        if (status == kNoResponse) {
            report(kNoResponse, kConnectionError, nullptr);
            return;
        }
        if (!body || !list) {
            report(status, "", nullptr);
            return;
        }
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
                    marker = list->nextMarker, pageKeys = kListPageKeys;
        ResultCallback next = report.Release();
        RequestListPage(bucket, std::move(next), prefix, delimiter, marker, pageKeys,
                        std::move(list));
    } catch (...) {
        report.Failed(kConnectionError);
    }
}
