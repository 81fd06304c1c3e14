// Interim: the transport is not part of this build yet, so every request
// completes at once as one that obtained no response.
#include "rest/oss_api.h"

namespace {
const char kConnectionError[] = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";

void NoResponse(const ResultCallback &callback) {
    if (callback) callback(-1, kConnectionError, nullptr);
}
}  // namespace

COssApi::COssApi(const std::string &, const std::string &, std::shared_ptr<const std::string> host)
    : host_(std::move(host)) {}

COssApi::COssApi(std::unique_ptr<CHttp> front, std::shared_ptr<const std::string> host)
    : front_(std::move(front)), host_(std::move(host)) {}

COssApi::~COssApi() = default;

void COssApi::ListBuckets(ResultCallback callback) { NoResponse(callback); }

void COssApi::ListObjects(const std::string &, ResultCallback callback, const std::string &,
                          const std::string &, const std::string &, const std::string &,
                          std::shared_ptr<objectList>) {
    NoResponse(callback);
}

void COssApi::PutObject(const std::string &, const std::string &, const std::string &,
                        ResultCallback callback) {
    NoResponse(callback);
}

void COssApi::InitiateMultipartUpload(const std::string &, const std::string &,
                                      ResultCallback callback) {
    NoResponse(callback);
}

void COssApi::UploadPart(const std::string &, const std::string &, const std::string &,
                         const std::string &, int, std::uint64_t, std::uint64_t,
                         ResultCallback callback) {
    NoResponse(callback);
}

void COssApi::CompleteMultipartUpload(const std::string &, const std::string &,
                                      const std::string &, const std::vector<std::string> &,
                                      ResultCallback callback) {
    NoResponse(callback);
}

void COssApi::DeleteMultipleObjects(const std::string &, std::vector<std::string>,
                                    ResultCallback callback) {
    NoResponse(callback);
}
