#include "storage/oss_sdk.h"

#include "http/http.h"

COssSdk::COssSdk(std::shared_ptr<const ServiceSettings> settings,
                 std::shared_ptr<const CSigner> signer)
    : COssApi(std::make_unique<CHttp>(settings, signer)),
      settings_(std::move(settings)),
      signer_(std::move(signer)) {}

COssSdk::~COssSdk() = default;

std::shared_ptr<COssApi> COssSdk::MakeWorker() const {
    return std::make_shared<COssApi>(std::make_unique<CHttp>(settings_, signer_));
}
