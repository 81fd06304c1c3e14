#include "rest/oss_api.h"

#include "common/text_convert.h"
#include "rest/request_hand_over.h"
#include "rest/service_constants.h"

COssApi::COssApi(std::unique_ptr<CHttp> front) : front_(std::move(front)) {}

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

void COssApi::Address(PreparedRequest &request, const char *verb, const std::string &bucket,
                      const std::string &ansiKey) {
    request.verb = verb;
    request.useTls = kServiceUsesTls;
    request.bucket = bucket;
    // Keys travel as UTF-8.
    request.key = AnsiToUtf8Text(ansiKey);
}

void COssApi::ServiceAddress(PreparedRequest &request, const char *verb) {
    request.verb = verb;
    request.useTls = kServiceUsesTls;
    request.namesBucket = false;
}
