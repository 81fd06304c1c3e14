#include "storage/oss_sdk.h"

#include "common/secret.h"

COssSdk::COssSdk(const std::string &id, const std::string &secret,
                 std::shared_ptr<const std::string> host)
    : COssApi(id, secret, host),
      accessKeyId_(id),
      accessKeySecret_(secret),
      endpointHost_(std::move(host)),
      settings_{BuildDefaults().endpoint, "", SignatureVersion::V1, ""} {}

COssSdk::COssSdk(const std::string &id, const std::string &secret,
                 std::shared_ptr<const std::string> host, const ServiceSettings &settings)
    : COssApi(std::make_unique<CHttp>(id, secret, settings), host),
      accessKeyId_(id),
      accessKeySecret_(secret),
      endpointHost_(std::move(host)),
      settings_(settings) {}

COssSdk::~COssSdk() { WipeSecret(accessKeySecret_); }

std::shared_ptr<COssApi> COssSdk::MakeWorker() const {
    return std::make_shared<COssApi>(
        std::make_unique<CHttp>(accessKeyId_, accessKeySecret_, settings_), endpointHost_);
}
