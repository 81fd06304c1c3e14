#include "storage/oss_sdk.h"

#include "common/secret.h"

COssSdk::COssSdk(const std::string &id, const std::string &secret,
                 std::shared_ptr<const std::string> host)
    : COssApi(id, secret, host), accessKeyId(id), accessKeySecret(secret),
      endpointHost(std::move(host)),
      settings{BuildDefaults().endpoint, "", SignatureVersion::V1, ""} {}

COssSdk::COssSdk(const std::string &id, const std::string &secret,
                 std::shared_ptr<const std::string> host, const ServiceSettings &settings)
    : COssApi(std::make_unique<CHttp>(id, secret, settings), host), accessKeyId(id),
      accessKeySecret(secret), endpointHost(std::move(host)), settings(settings) {}

COssSdk::~COssSdk() { WipeSecret(accessKeySecret); }

std::shared_ptr<COssApi> COssSdk::MakeWorker() const {
    return std::make_shared<COssApi>(std::make_unique<CHttp>(accessKeyId, accessKeySecret, settings),
                                     endpointHost);
}
