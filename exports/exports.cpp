// The library's flat interface. Every export answers with a code; nothing
// thrown inside reaches the host.
#include <cstring>
#include <exception>
#include <memory>

#include "common/credential_text.h"
#include "common/object_urls.h"
#include "common/run_log.h"
#include "common/secret.h"
#include "common/service_settings.h"
#include "common/strings.h"
#include "common/text_convert.h"
#include "download/download.h"
#include "exports/host_memory.h"
#include "exports/login_registry.h"
#include "exports/setting_errors.h"
#include "ossbridge.h"
#include "storage/busy_flags.h"
#include "storage/oss_file_opr.h"

namespace {

// How the login's setting errors name the key id and the token.
const char kAccessKeyIdName[] = "the access key id";
const char kSecurityTokenName[] = "the security token";

// Host strings must not be null; a null one is read as empty rather than
// crashing the host.
std::wstring Wide(const char *text) { return AnsiToWideText(text ? text : ""); }

template <class Body> int Guarded(int onFailure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

extern "C" {

OSSBRIDGE_API int OSSBRIDGE_CALL Login_Oss(const char *accessKeyId, const char *accessKeySecret) {
    return Guarded(OSS_ALREADY_LOGGED, [&] {
        if (CurrentLogin()) return static_cast<int>(OSS_ALREADY_LOGGED);
        // Unusable settings still give a login, whose requests all fail
        // unsent; the one line tells the user which setting to fix. A key id
        // or a token that could break a header line counts as one of them.
        ServiceSettings settings = CurrentSettings();
        std::string token = CurrentSecurityToken();
        if (settings.error.empty())
            settings.error = CredentialError(kAccessKeyIdName, accessKeyId ? accessKeyId : "");
        if (settings.error.empty()) settings.error = CredentialError(kSecurityTokenName, token);
        auto context = std::make_shared<COssFileOpr>(Wide(accessKeyId), Wide(accessKeySecret),
                                                     settings, token);
        WipeSecret(token);
        context->LoginStep();
        if (!InstallLogin(context)) return static_cast<int>(OSS_ALREADY_LOGGED);
        ReportSettingError(settings, kLoginSendsNothing);
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL LogOut_Oss(void) {
    return Guarded(OSS_OK, [] {
        if (std::shared_ptr<COssFileOpr> context = RemoveLogin()) context->MarkLoggedOut();
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL GetBucketList(int user1, int user2, ListCallback cb) {
    return Guarded(OSS_NOT_LOGGED, [&] {
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        if (!context) return static_cast<int>(OSS_NOT_LOGGED);
        context->SetBucketCall({user1, user2, cb});
        context->StartBucketListing();
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL GetObjectList(const char *bucket, const char *prefix, int user1,
                                               int user2, ListCallback cb) {
    return Guarded(OSS_NOT_LOGGED, [&] {
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        if (!context) return static_cast<int>(OSS_NOT_LOGGED);
        if (Busy().list.exchange(true)) return static_cast<int>(OSS_BUSY);
        context->StartObjectListing(Wide(bucket), Wide(prefix), user1, user2, cb);
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL GetObjectUrl(const char *bucket, const char *prefix,
                                              const char *name, char **url) {
    // The array goes to the host, allocated where the calling module frees.
    const void *caller = __builtin_return_address(0);
    return Guarded(OSS_OK, [&] {
        // Under a login that asks for them, presigned addresses; else the
        // plain address under the endpoint as it is set now. A setting or a
        // bucket that cannot make the address gives an empty one.
        std::string problem;
        std::wstring address;
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        UrlExpiry expiry = context ? CurrentUrlExpiry() : UrlExpiry();
        if (!expiry.error.empty()) {
            problem = expiry.error;
        } else if (expiry.seconds > 0) {
            address = context->PresignedObjectUrl(Wide(bucket), Wide(prefix), Wide(name),
                                                  expiry.seconds, problem);
        } else {
            address = CurrentObjectUrl(Wide(bucket), Wide(prefix), Wide(name), problem);
        }
        ReportSettingErrorOnce(problem, kNoObjectAddress);
        std::vector<char> ansi = WideToAnsi(address.c_str());
        // The host owns the array and frees it with its own runtime.
        char *out = NewHostArray(ansi.size(), caller);
        std::memcpy(out, ansi.data(), ansi.size());
        if (url) {
            *url = out;
        } else {
            FreeHostBlock(out, caller);
        }
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL UpLoadOssFile(const char *bucket, const char *prefix,
                                               const char *localPath, const char *name, int user1,
                                               int user2, UploadCallback cb) {
    return Guarded(OSS_UPLOAD_REFUSED, [&] {
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        if (!context) return static_cast<int>(OSS_NOT_LOGGED);
        if (Busy().upload.exchange(true)) return static_cast<int>(OSS_BUSY);
        std::wstring wBucket = Wide(bucket), wPrefix = Wide(prefix), wPath = Wide(localPath);
        // Object names carry no spaces or plus signs.
        std::wstring wName = ReplaceAll(ReplaceAll(Wide(name), L" ", L"-"), L"+", L"-");
        WriteRunLog(L"UpLoadOssFile " + wBucket + L"," + wPrefix + L"," + wPath + L"," + wName +
                    L"," + std::to_wstring(user1));
        bool started = context->StartUpload(wBucket, wPrefix, wPath, wName, user1, user2, cb);
        return started ? static_cast<int>(OSS_OK) : static_cast<int>(OSS_UPLOAD_REFUSED);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL StopOssActive(void) {
    return Guarded(OSS_NOT_LOGGED, [] {
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        if (!context) return static_cast<int>(OSS_NOT_LOGGED);
        context->RequestStop();
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL ReSetOssWork(void) {
    return Guarded(OSS_NOT_LOGGED, [] {
        if (!CurrentLogin()) return static_cast<int>(OSS_NOT_LOGGED);
        Busy().list.store(false);
        Busy().upload.store(false);
        Busy().remove.store(false);
        return static_cast<int>(OSS_OK);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL DeleteOssFile(const char *bucket, const char *prefix,
                                               const char *name, int user1, int user2,
                                               DeleteCallback cb) {
    return Guarded(OSS_NOT_LOGGED, [&] {
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        if (!context) return static_cast<int>(OSS_NOT_LOGGED);
        if (Busy().remove.exchange(true)) return static_cast<int>(OSS_BUSY);
        bool started =
            context->StartDeletion(Wide(bucket), Wide(prefix), Wide(name), user1, user2, cb);
        return started ? static_cast<int>(OSS_OK) : static_cast<int>(OSS_NOT_LOGGED);
    });
}

OSSBRIDGE_API int OSSBRIDGE_CALL DownLoadOssFile(const char *url, const char *localPath, int user1,
                                                 int user2, DownloadCallback cb) {
    return Guarded(OSS_DOWNLOAD_FAILED, [&] {
        // A login signs the downloads of its own buckets; one whose settings
        // cannot be used signs nothing, and its downloads go unsigned.
        download::SigningLogin login;
        std::shared_ptr<COssFileOpr> context = CurrentLogin();
        if (context && context->Settings().error.empty() && context->Signer()) {
            login.endpoint = context->Settings().endpoint;
            login.signer = context->Signer();
        }
        return DownloadToFile(url, localPath, user1, user2, cb, login.signer ? &login : nullptr);
    });
}

}  // extern "C"
