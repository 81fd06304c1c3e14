#pragma once

// A scripted storage service for upload tests: a storage client and worker
// clients that record every request and answer it as the test decides,
// inline, later on the test's thread, or on threads of their own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/oss_sdk.h"

namespace upload_test {

struct Request {
    std::string kind;  // "list", "put", "init", "part", "complete"
    int worker = -1;   // -1: the storage client itself
    std::string bucket;
    std::string key;  // object key, or the listing's prefix
    std::string localPath;
    std::string uploadId;
    int partIndex = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<std::string> etags;
};

struct Answer {
    int code = 200;
    std::string message;
};

class Script {
public:
    enum class Mode { Inline, Hold, Threads };

    explicit Script(Mode mode = Mode::Inline);
    ~Script();

    // Decides each answer; the default accepts everything.
    std::function<Answer(const Request &)> answer;
    // Keys the target folder listing holds; `listData` false answers
    // without a list.
    std::vector<std::string> listKeys;
    bool listData = true;

    // Records the request and answers it according to the mode.
    void Issue(const Request &request, ResultCallback callback);

    std::vector<Request> Requests() const;
    std::vector<Request> Requests(const std::string &kind) const;
    // Hold mode: answers the held requests (and those they lead to) in
    // order, on the calling thread; `limit` bounds how many.
    std::size_t HeldCount() const;
    void ReleaseHeld(std::size_t limit = SIZE_MAX);
    // Answers the first held request of that kind and key; false if none.
    bool ReleaseFirst(const std::string &kind, const std::string &key);
    // Threads mode: waits until no request is queued or being answered.
    void WaitIdle();
    void Stop();

    int NewWorker() { return workersMade_.fetch_add(1); }
    int WorkersMade() const { return workersMade_.load(); }
    std::atomic<int> workersAlive{0};

    static Answer Accept(const Request &request);

private:
    void Deliver(const Request &request, const ResultCallback &callback);
    void Run();

    const Mode mode_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    std::deque<std::pair<Request, ResultCallback>> queue_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::atomic<int> workersMade_{0};
};

// A worker client of one upload slot.
class ScriptedWorker : public COssApi {
public:
    ScriptedWorker(std::shared_ptr<Script> script, int id);
    ~ScriptedWorker() override;
    void PutObject(const std::string &bucket, const std::string &localPath,
                   const std::string &objectKey, ResultCallback callback) override;
    void UploadPart(const std::string &bucket, const std::string &objectKey,
                    const std::string &localPath, const std::string &uploadId, int partIndex,
                    std::uint64_t offset, std::uint64_t length, ResultCallback callback) override;
    void InitiateMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                 ResultCallback callback) override;
    void CompleteMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                 const std::string &uploadId,
                                 const std::vector<std::string> &etags,
                                 ResultCallback callback) override;

private:
    std::shared_ptr<Script> script_;
    int id_;
};

// The storage client: answers listings and multipart requests itself and
// makes scripted workers.
class ScriptedSdk : public COssSdk {
public:
    explicit ScriptedSdk(std::shared_ptr<Script> script);
    std::shared_ptr<COssApi> MakeWorker() const override;
    void ListObjects(const std::string &bucket, ResultCallback callback,
                     const std::string &prefix, const std::string &delimiter,
                     const std::string &marker, const std::string &maxKeys,
                     std::shared_ptr<objectList> list) override;
    void PutObject(const std::string &bucket, const std::string &localPath,
                   const std::string &objectKey, ResultCallback callback) override;
    void UploadPart(const std::string &bucket, const std::string &objectKey,
                    const std::string &localPath, const std::string &uploadId, int partIndex,
                    std::uint64_t offset, std::uint64_t length, ResultCallback callback) override;
    void InitiateMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                 ResultCallback callback) override;
    void CompleteMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                 const std::string &uploadId,
                                 const std::vector<std::string> &etags,
                                 ResultCallback callback) override;

private:
    std::shared_ptr<Script> script_;
};

}  // namespace upload_test
