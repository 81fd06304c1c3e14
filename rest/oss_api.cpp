#include "rest/oss_api.h"

#include "rest/request_hand_over.h"
#include "rest/service_constants.h"

COssApi::COssApi(const std::string &accessKeyId, const std::string &accessKeySecret,
                 std::shared_ptr<const std::string> host)
    : front_(std::make_unique<CHttp>(accessKeyId, accessKeySecret)), host_(std::move(host)) {}

COssApi::COssApi(std::unique_ptr<CHttp> front, std::shared_ptr<const std::string> host)
    : front_(std::move(front)), host_(std::move(host)) {}

COssApi::~COssApi() = default;

std::shared_ptr<COssApi> COssApi::Self() {
    std::shared_ptr<COssApi> owner = weak_from_this().lock();
    if (owner) return owner;
    // Not shared-owned: whoever made the client keeps it alive, as with any
    // plain object; the handle then owns nothing.
    return std::shared_ptr<COssApi>(std::shared_ptr<COssApi>(), this);
}

ResponseCallback COssApi::BindHandler(Handler handler, ResultCallback callback) {
    std::shared_ptr<COssApi> self = Self();
    return [self, handler, callback](const HeaderMap &headers, std::unique_ptr<char[]> body,
                                     std::size_t length) {
        ((*self).*handler)(headers, std::move(body), length, callback);
    };
}

std::string COssApi::BucketAddress(const std::string &bucket,
                                   const std::string &pathAndQuery) const {
    std::string host = host_ ? *host_ : std::string();
    return kServiceScheme + bucket + "." + host + "/" + pathAndQuery;
}

void COssApi::ReportUnsent(const ResultCallback &callback, const char *message) noexcept {
    try {
        if (callback) callback(kNoResponse, message, nullptr);
    } catch (...) {
    }
}

void COssApi::Send(PreparedRequest &request) {
    switch (request.verb) {
        case PreparedRequest::Verb::Get:
            front_->Get(request.address, std::move(request.onResponse));
            break;
        case PreparedRequest::Verb::Put:
            front_->Put(request.address, request.bodyOrFile, request.contentType,
                        std::move(request.onResponse), request.isData, request.offset,
                        request.length);
            break;
        case PreparedRequest::Verb::Post:
            front_->Post(request.address, request.bodyOrFile, std::move(request.onResponse),
                         request.isData);
            break;
    }
}
