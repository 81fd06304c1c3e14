// Interim: the transport is not part of this build yet, so every request
// completes at once as one that obtained no response.
#include "http/http.h"

namespace {
void NoResponse(const ResponseCallback &callback) {
    if (callback) callback(HeaderMap{{"responeCode", "-1"}}, nullptr, 0);
}
}  // namespace

CHttp::CHttp(const std::string &, const std::string &) {}
CHttp::~CHttp() = default;

void CHttp::Get(const std::string &, ResponseCallback callback) { NoResponse(callback); }
void CHttp::Delete(const std::string &, ResponseCallback callback) { NoResponse(callback); }
void CHttp::Post(const std::string &, const std::string &, ResponseCallback callback, bool) {
    NoResponse(callback);
}
void CHttp::Put(const std::string &, const std::string &, const std::string &,
                ResponseCallback callback, bool, std::uint64_t, std::uint64_t) {
    NoResponse(callback);
}
void CHttp::Request(const std::string &, const std::string &, const std::string &,
                    const std::string &, ResponseCallback callback, bool, std::uint64_t,
                    std::uint64_t) {
    NoResponse(callback);
}
