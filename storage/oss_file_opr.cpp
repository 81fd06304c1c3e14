#include "storage/oss_file_opr.h"

#include <ctime>

#include "common/object_urls.h"
#include "common/secret.h"
#include "common/text_convert.h"
#include "http/signer.h"
#include "rest/presigned_url.h"

COssFileOpr::COssFileOpr(const std::wstring &accessKeyId, const std::wstring &accessKeySecret,
                         const ServiceSettings &settings, const std::string &securityToken)
    : settings_(std::make_shared<const ServiceSettings>(settings)),
      accessKeyId_(accessKeyId),
      accessKeySecret_(accessKeySecret),
      securityToken_(securityToken) {}

COssFileOpr::~COssFileOpr() {
    sdk_.reset();
    signer_.reset();
    WipeSecret(accessKeySecret_);
    WipeSecret(securityToken_);
}

void COssFileOpr::LoginStep() {
    if (sdk_) return;
    std::string id = WideToAnsiText(accessKeyId_);
    std::string secret = WideToAnsiText(accessKeySecret_);
    signer_ = MakeSigner(settings_->signature, settings_->region, id, secret, securityToken_);
    WipeSecret(secret);
    // The signer holds the token from now on; nothing else here needs it.
    WipeSecret(securityToken_);
    sdk_ = std::make_shared<COssSdk>(settings_, signer_);
}

std::wstring COssFileOpr::PresignedObjectUrl(const std::wstring &bucket,
                                             const std::wstring &prefix, const std::wstring &name,
                                             long expires, std::string &problem) const {
    problem = settings_->error;
    if (problem.empty() && !IsAddressableBucket(bucket)) problem = kBucketAddressError;
    if (!problem.empty() || !signer_) return std::wstring();
    std::wstring key = prefix.empty() ? name : prefix + name;
    // One instant for the whole address.
    std::string address =
        ::PresignedObjectUrl(*signer_, settings_->endpoint, WideToAnsiText(bucket),
                             WideToAnsiText(key), std::time(nullptr), expires);
    return AnsiToWideText(address);
}

void COssFileOpr::RequestStop() {
    if (!sdk_) return;
    stopRequested_.store(1);
    sdk_->RequestStop();
}

void COssFileOpr::SetTarget(const std::wstring &bucket, const std::wstring &prefix) {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    bucket_ = bucket;
    prefix_ = prefix;
}

std::wstring COssFileOpr::Bucket() const {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    return bucket_;
}

std::wstring COssFileOpr::Prefix() const {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    return prefix_;
}

#define OSSBRIDGE_HOST_CALL_ACCESSORS(Name, Type, field)      \
    void COssFileOpr::Set##Name(const HostCall<Type> &call) { \
        std::lock_guard<std::mutex> hold(fieldsLock_);        \
        field = call;                                         \
    }                                                         \
    HostCall<Type> COssFileOpr::Name() const {                \
        std::lock_guard<std::mutex> hold(fieldsLock_);        \
        return field;                                         \
    }

OSSBRIDGE_HOST_CALL_ACCESSORS(ListCall, ListCallback, list_)
OSSBRIDGE_HOST_CALL_ACCESSORS(BucketCall, ListCallback, bucketList_)
OSSBRIDGE_HOST_CALL_ACCESSORS(UploadCall, UploadCallback, upload_)
OSSBRIDGE_HOST_CALL_ACCESSORS(DeleteCall, DeleteCallback, delete_)

#undef OSSBRIDGE_HOST_CALL_ACCESSORS
