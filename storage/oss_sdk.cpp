#include "storage/oss_sdk.h"

#include "common/secret.h"

COssSdk::COssSdk(const std::string &id, const std::string &secret,
                 std::shared_ptr<const std::string> host)
    : COssApi(id, secret, host), accessKeyId_(id), accessKeySecret_(secret),
      endpointHost_(std::move(host)) {}

COssSdk::~COssSdk() { WipeSecret(accessKeySecret_); }

std::shared_ptr<COssApi> COssSdk::MakeWorker() const {
    return std::make_shared<COssApi>(accessKeyId_, accessKeySecret_, endpointHost_);
}
