#pragma once

// A scripted storage service in place of the network, for the storage flows:
// a storage client (ScriptedSdk) and its worker clients record every request
// and answer it from an in-memory store, or as a test's answer hook decides.
// Answers come inline on the requesting thread, or in order on one answer
// thread, or at once on four, the way the library's I/O threads deliver
// them; any of them may be held back until the test releases them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/oss_sdk.h"

namespace testsupport {

enum class Answering { Inline, OnThread, OnFourThreads };
const char *AnsweringName(Answering answering);

// One request as the storage received it.
struct StorageRequest {
    std::string kind;  // "buckets", "list", "delete", "put", "init", "part", "complete"
    int worker = -1;   // the worker client that sent it; -1: the storage client itself
    std::string bucket;
    std::string key;  // put, init, part, complete
    // list
    std::string prefix;
    std::string delimiter;
    std::string marker;
    std::string maxKeys;
    bool passedRecord = false;      // the caller passed a listing record of its own
    std::vector<std::string> keys;  // delete
    // put, part
    std::string localPath;
    std::string uploadId;  // part, complete
    int partIndex = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<std::string> etags;  // complete
};

// An answer in place of the store's. `data`: the keys of a listing's record
// (each of size 0), or the names of a bucket list; without it the answer
// hands over no data.
struct StorageAnswer {
    int code = 200;
    std::string message;
    std::optional<std::vector<std::string>> data;
};

constexpr char kStoredTime[] = "2026-03-04T05:06:07.000Z";

class ScriptedStorage {
public:
    explicit ScriptedStorage(Answering answering = Answering::Inline);
    ~ScriptedStorage();
    ScriptedStorage(const ScriptedStorage &) = delete;
    ScriptedStorage &operator=(const ScriptedStorage &) = delete;

    // The store. Keys list in byte order, as the service lists them. A put
    // or a completed multipart upload stores its key.
    void AddBucket(const std::string &name);
    void Put(const std::string &bucket, const std::string &key, std::int64_t size = 0,
             const std::string &time = kStoredTime);
    std::vector<std::string> Keys(const std::string &bucket) const;

    // Decides answers for the rest of the test: a returned answer replaces
    // the store's, none lets the store answer. Called on the answering
    // thread, outside the storage's lock.
    using AnswerHook = std::function<std::optional<StorageAnswer>(const StorageRequest &)>;
    void SetAnswerHook(AnswerHook hook);

    std::vector<StorageRequest> Requests() const;
    std::vector<StorageRequest> Requests(const std::string &kind) const;
    // True when a flow passed a listing record of its own to ListObjects.
    bool PassedARecord() const;

    // From now on, requests (of `kind` only, when given) wait until released.
    void Hold(const std::string &kind = "");
    std::size_t HeldCount() const;
    // Answers the first `limit` waiting requests in order, holding on: the
    // requests their answers lead to wait too (and count towards `limit`
    // when answers are inline).
    void ReleaseHeld(std::size_t limit = SIZE_MAX);
    // Answers the first waiting request that `which` picks; false if none.
    bool ReleaseFirst(const std::function<bool(const StorageRequest &)> &which);
    // Holds nothing more, and answers every waiting request.
    void StopHolding();

    // Returns once no answer is queued or being given on the answer threads.
    void WaitIdle();
    // True when `id` is a thread an answer may come on: an answer thread, or
    // the requesting thread when answering inline.
    bool AnswersOn(std::thread::id id, std::thread::id requester) const;
    // Ends the answer threads and drops unanswered requests, which let the
    // flows they hold go. Answers stop for good.
    void Stop();

    int WorkersMade() const { return workersMade_.load(); }
    int WorkersAlive() const { return workersAlive_.load(); }

    // Records and answers one request; for the clients below.
    void Issue(StorageRequest request, ResultCallback callback);
    int NewWorker();
    void WorkerGone() { --workersAlive_; }

private:
    struct Stored {
        std::int64_t size = 0;
        std::string time;
    };
    struct Pending {
        StorageRequest request;
        ResultCallback callback;
    };
    class AnswerThreads;

    void Deliver(Pending pending);
    void Answer(const Pending &pending);
    // The store's answer; changes the store. Called under lock_.
    StorageAnswer FromStore(const StorageRequest &request, objectList &listed,
                            std::vector<std::string> &buckets);
    void Listing(const StorageRequest &request, objectList &record) const;

    mutable std::mutex lock_;
    std::vector<std::string> bucketNames_;
    std::map<std::string, std::map<std::string, Stored>> objects_;
    std::map<std::string, std::map<int, std::uint64_t>> partSizes_;  // upload id -> part -> bytes
    AnswerHook hook_;
    std::vector<StorageRequest> requests_;
    bool holding_ = false;
    bool stopped_ = false;
    std::string holdKind_;
    std::deque<Pending> held_;
    std::atomic<int> workersMade_{0};
    std::atomic<int> workersAlive_{0};
    // Last, so its threads end before the state their answers use goes.
    std::unique_ptr<AnswerThreads> threads_;
};

// A client whose requests go to the storage: the storage client itself
// (worker -1, Client COssSdk) or a worker client of an upload slot.
template <class Client> class ScriptedClient : public Client {
public:
    template <class... Args>
    ScriptedClient(std::shared_ptr<ScriptedStorage> storage, int worker, Args &&...args)
        : Client(std::forward<Args>(args)...), storage_(std::move(storage)), worker_(worker) {}
    ~ScriptedClient() override {
        if (worker_ >= 0) storage_->WorkerGone();
    }

    void ListBuckets(ResultCallback callback) override {
        storage_->Issue(Make("buckets", ""), std::move(callback));
    }
    void ListObjects(const std::string &bucket, ResultCallback callback, const std::string &prefix,
                     const std::string &delimiter, const std::string &marker,
                     const std::string &maxKeys, std::shared_ptr<objectList> list) override {
        StorageRequest r = Make("list", bucket);
        r.prefix = prefix;
        r.delimiter = delimiter;
        r.marker = marker;
        r.maxKeys = maxKeys;
        r.passedRecord = list != nullptr;
        storage_->Issue(std::move(r), std::move(callback));
    }
    void PutObject(const std::string &bucket, const FileRange &file, const std::string &objectKey,
                   ResultCallback callback) override {
        StorageRequest r = Make("put", bucket);
        r.key = objectKey;
        r.localPath = file.path();
        storage_->Issue(std::move(r), std::move(callback));
    }
    void InitiateMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                 ResultCallback callback) override {
        StorageRequest r = Make("init", bucket);
        r.key = objectKey;
        storage_->Issue(std::move(r), std::move(callback));
    }
    void UploadPart(const std::string &bucket, const std::string &objectKey, const FileRange &file,
                    const std::string &uploadId, int partIndex, std::uint64_t offset,
                    std::uint64_t length, ResultCallback callback) override {
        StorageRequest r = Make("part", bucket);
        r.key = objectKey;
        r.localPath = file.path();
        r.uploadId = uploadId;
        r.partIndex = partIndex;
        r.offset = offset;
        r.length = length;
        storage_->Issue(std::move(r), std::move(callback));
    }
    void CompleteMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                 const std::string &uploadId, const std::vector<std::string> &etags,
                                 ResultCallback callback) override {
        StorageRequest r = Make("complete", bucket);
        r.key = objectKey;
        r.uploadId = uploadId;
        r.etags = etags;
        storage_->Issue(std::move(r), std::move(callback));
    }
    void DeleteMultipleObjects(const std::string &bucket, std::vector<std::string> keys,
                               ResultCallback callback) override {
        StorageRequest r = Make("delete", bucket);
        r.keys = std::move(keys);
        storage_->Issue(std::move(r), std::move(callback));
    }

protected:
    std::shared_ptr<ScriptedStorage> storage_;

private:
    StorageRequest Make(const char *kind, const std::string &bucket) const {
        StorageRequest r;
        r.kind = kind;
        r.worker = worker_;
        r.bucket = bucket;
        return r;
    }

    int worker_;
};

// The logged-in storage client, making scripted worker clients.
class ScriptedSdk : public ScriptedClient<COssSdk> {
public:
    explicit ScriptedSdk(std::shared_ptr<ScriptedStorage> storage);
    std::shared_ptr<COssApi> MakeWorker() const override;
};

}  // namespace testsupport
