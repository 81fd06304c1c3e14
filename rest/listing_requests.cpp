#include "rest/oss_api.h"
#include "rest/percent_encoding.h"
#include "rest/service_constants.h"

void COssApi::ListBuckets(ResultCallback callback) {
    bool handedOver = false;
    try {
        std::string address = kServiceScheme + (host_ ? *host_ : std::string());
        ResponseCallback onResponse = BindHandler(&COssApi::OnListBuckets, callback);
        handedOver = true;
        front_->Get(address, std::move(onResponse));
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, kConnectionError);
    }
}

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
    bool handedOver = false;
    try {
        if (!list) {
            list = std::make_shared<objectList>();
            list->bucket = bucket;
            list->prefix = prefix;
            list->delimiter = delimiter;
        }
        // The parameters keep this order; prefix and delimiter are always
        // present, the marker only after the first page.
        std::string query = "?max-keys=" + AnsiQueryValue(maxKeys) + "&prefix=" + AnsiQueryValue(prefix) +
                            "&delimiter=" + AnsiQueryValue(delimiter);
        if (!marker.empty()) query += "&marker=" + AnsiQueryValue(marker);
        std::string address = BucketAddress(bucket, query);
        std::shared_ptr<COssApi> self = Self();
        ResponseCallback onResponse = [self, callback, list](const HeaderMap &headers,
                                                             std::unique_ptr<char[]> body,
                                                             std::size_t length) {
            self->OnListObjects(headers, std::move(body), length, callback, list);
        };
        handedOver = true;
        front_->Get(address, std::move(onResponse));
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, kConnectionError);
    }
}
