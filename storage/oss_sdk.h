#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/critical_section.h"
#include "rest/oss_api.h"

// The logged-in storage client.
class COssSdk : public COssApi {
public:
    COssSdk(const std::string &accessKeyId, const std::string &accessKeySecret,
            std::shared_ptr<const std::string> endpointHost);
    ~COssSdk() override;

    // A new client over the same account, for one slot of a parallel upload.
    virtual std::shared_ptr<COssApi> MakeWorker() const;

    // Copies for the worker clients of parallel uploads.
    std::string accessKeyId;
    std::string accessKeySecret;
    std::shared_ptr<const std::string> endpointHost;
    // Set by a stop request; read between the parts of a multipart upload.
    std::atomic<bool> stopUpload{false};
    // Held by every step of the upload transfer engine.
    platform::CriticalSection lock;
};
