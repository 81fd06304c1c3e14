#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/service_settings.h"
#include "ossbridge.h"
#include "storage/oss_sdk.h"
#include "storage/upload_records.h"

// The host values and callback stored with one kind of operation.
template <class Callback> struct HostCall {
    int user1 = 0;
    int user2 = 0;
    Callback callback = nullptr;
};

// One accepted upload: its host values and the storage client it runs on.
struct UploadRun {
    HostCall<UploadCallback> host;
    std::uint64_t serial = 0;  // tells this upload's table entry from others
    std::shared_ptr<COssSdk> sdk;
};

// The login context: lives from login to logout, owns the storage client.
// Completions of operations in flight hold it alive through shared ownership;
// after logout they find the context logged out and report nothing to the host.
class COssFileOpr : public std::enable_shared_from_this<COssFileOpr> {
public:
    // settings: where and how this login reaches the service; securityToken:
    // the token of temporary credentials, "" for none.
    COssFileOpr(const std::wstring &accessKeyId, const std::wstring &accessKeySecret,
                const ServiceSettings &settings, const std::string &securityToken = "");
    ~COssFileOpr();
    COssFileOpr(const COssFileOpr &) = delete;
    COssFileOpr &operator=(const COssFileOpr &) = delete;

    // Creates the login's signer and the storage client from the
    // credentials, once.
    void LoginStep();
    // Puts another storage client in place (tests script the service with it).
    void UseSdk(std::shared_ptr<COssSdk> sdk) { sdk_ = std::move(sdk); }
    void MarkLoggedOut() { loggedOut_.store(true); }
    // StopOssActive: running multipart uploads send no further part, and the
    // next stop notice reaches the host.
    void RequestStop();
    bool LoggedOut() const { return loggedOut_.load(); }

    const std::shared_ptr<COssSdk> &Sdk() const { return sdk_; }
    // Where and how this login reaches the service, shared by its clients.
    const ServiceSettings &Settings() const { return *settings_; }
    // The signer of every request of this login (null before LoginStep).
    const std::shared_ptr<const CSigner> &Signer() const { return signer_; }
    // The max-keys value of every listing page of this login.
    std::string ListPageKeys() const { return std::to_string(settings_->listPageKeys); }

    // The address that lets anyone GET the object prefix + name of bucket for
    // `expires` seconds from now, signed by this login; empty with `problem`
    // saying why when this login or the bucket cannot make one.
    std::wstring PresignedObjectUrl(const std::wstring &bucket, const std::wstring &prefix,
                                    const std::wstring &name, long expires,
                                    std::string &problem) const;

    // The target shared by listing, upload and deletion: the latest call wins.
    void SetTarget(const std::wstring &bucket, const std::wstring &prefix);
    std::wstring Bucket() const;
    std::wstring Prefix() const;

    void SetListCall(const HostCall<ListCallback> &call);
    HostCall<ListCallback> ListCall() const;
    void SetBucketCall(const HostCall<ListCallback> &call);
    HostCall<ListCallback> BucketCall() const;
    void SetUploadCall(const HostCall<UploadCallback> &call);
    HostCall<UploadCallback> UploadCall() const;
    void SetDeleteCall(const HostCall<DeleteCallback> &call);
    HostCall<DeleteCallback> DeleteCall() const;

    // Hand-offs of the asynchronous exports.
    void StartBucketListing();
    // One folder level of the prefix: sub-folders come back as common prefixes.
    void StartObjectListing(const std::wstring &bucket, const std::wstring &prefix, int user1,
                            int user2, ListCallback cb);
    // False when the deletion refuses to start (no callback).
    bool StartDeletion(const std::wstring &bucket, const std::wstring &prefix,
                       const std::wstring &name, int user1, int user2, DeleteCallback cb);
    bool StartUpload(const std::wstring &bucket, const std::wstring &prefix,
                     const std::wstring &localPath, const std::wstring &name, int user1, int user2,
                     UploadCallback cb);

    // Listing completions, run on an I/O thread. `names` is the request's
    // std::vector<std::string> of bucket names and `record` its objectList;
    // either may be null, and both belong to the request layer.
    void OnBucketList(int code, const std::string &message, void *names);
    void OnObjectList(int code, const std::string &message, void *record);

    // Deletion steps, run on an I/O thread. A queue is handed from one step
    // to the next and used by one step at a time.
    using KeyQueue = std::deque<std::string>;
    void OnDeleteListing(int code, const std::string &message, void *record,
                         const std::vector<std::string> &requested);
    void DeleteQueue(std::shared_ptr<KeyQueue> pending, std::shared_ptr<KeyQueue> toDelete);
    void OnFolderListing(int code, const std::string &message, void *record,
                         std::shared_ptr<KeyQueue> pending, std::shared_ptr<KeyQueue> toDelete);
    void OnDeleteBatch(int code, const std::string &message, void *record);

    // Upload steps. upFileList receives the listing of the target folder
    // (data: its objectList) and starts the transfer; RecvUpLoadFile receives
    // the transfer's notices, in order and outside the engine's lock, and
    // tells the host.
    void upFileList(int code, const std::string &message, void *data, const std::string &localPath,
                    const std::string &name, const std::shared_ptr<const UploadRun> &run);
    void RecvUpLoadFile(int code, const std::string &message, void *data, const std::string &name,
                        const std::shared_ptr<const UploadRun> &run);
    // Appends every non-folder entry under folder, depth first, without
    // entering folders reached through symbolic links.
    static void ListFiles(const std::string &folder, std::vector<std::string> &files);

    // The upload file table; touched only under the upload's storage client
    // lock.
    UploadFileTable files;

private:
    std::shared_ptr<COssSdk> sdk_;
    const std::shared_ptr<const ServiceSettings> settings_;
    std::shared_ptr<const CSigner> signer_;
    std::wstring accessKeyId_;
    std::wstring accessKeySecret_;
    std::string securityToken_;  // a secret: wiped once the signer holds it
    std::atomic<bool> loggedOut_{false};
    std::atomic<std::uint64_t> uploadSerial_{0};
    // Lets one stop notice through to the host. Set when the context is made
    // and by every RequestStop; cleared by the first stop notice that finds
    // its upload's table entry, so the later notices of the same stop are
    // not reported.
    std::atomic<int> stopRequested_{1};

    // Builds the task list of the upload and starts the engine; false when
    // the local path is neither a readable file nor a folder.
    bool StartTransfer(const std::string &localPath, const std::string &name,
                       const std::shared_ptr<const UploadRun> &run);

    mutable std::mutex fieldsLock_;
    std::wstring bucket_;
    std::wstring prefix_;
    HostCall<ListCallback> list_;
    HostCall<ListCallback> bucketList_;
    HostCall<UploadCallback> upload_;
    HostCall<DeleteCallback> delete_;
};
