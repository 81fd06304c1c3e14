#include "storage/upload/scripted_storage.h"

#include <algorithm>

#include "rest/object_list.h"

namespace upload_test {

namespace {

const std::shared_ptr<const std::string> &TestHost() {
    static const auto host = std::make_shared<const std::string>("oss.test");
    return host;
}

Request Put(int worker, const std::string &bucket, const std::string &localPath,
            const std::string &key) {
    Request r;
    r.kind = "put";
    r.worker = worker;
    r.bucket = bucket;
    r.key = key;
    r.localPath = localPath;
    return r;
}

Request Part(int worker, const std::string &bucket, const std::string &key,
             const std::string &localPath, const std::string &uploadId, int partIndex,
             std::uint64_t offset, std::uint64_t length) {
    Request r;
    r.kind = "part";
    r.worker = worker;
    r.bucket = bucket;
    r.key = key;
    r.localPath = localPath;
    r.uploadId = uploadId;
    r.partIndex = partIndex;
    r.offset = offset;
    r.length = length;
    return r;
}

Request Init(int worker, const std::string &bucket, const std::string &key) {
    Request r;
    r.kind = "init";
    r.worker = worker;
    r.bucket = bucket;
    r.key = key;
    return r;
}

Request Complete(int worker, const std::string &bucket, const std::string &key,
                 const std::string &uploadId, const std::vector<std::string> &etags) {
    Request r;
    r.kind = "complete";
    r.worker = worker;
    r.bucket = bucket;
    r.key = key;
    r.uploadId = uploadId;
    r.etags = etags;
    return r;
}

}  // namespace

Script::Script(Mode mode) : answer(&Script::Accept), mode_(mode) {
    if (mode_ == Mode::Threads) {
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { Run(); });
    }
}

Script::~Script() { Stop(); }

Answer Script::Accept(const Request &request) {
    if (request.kind == "init") return {200, "upload-1"};
    if (request.kind == "part") return {200, "\"etag-" + std::to_string(request.partIndex) + "\""};
    if (request.kind == "put") return {200, "\"etag-put\""};
    return {200, ""};
}

void Script::Issue(const Request &request, ResultCallback callback) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
        if (mode_ != Mode::Inline) {
            queue_.emplace_back(request, std::move(callback));
            changed_.notify_all();
            return;
        }
    }
    Deliver(request, callback);
}

void Script::Deliver(const Request &request, const ResultCallback &callback) {
    Answer reply = answer(request);
    if (request.kind != "list") {
        callback(reply.code, reply.message, nullptr);
        return;
    }
    objectList list;
    for (const std::string &key : listKeys) {
        auto item = std::make_unique<objectItem>();
        item->key = key;
        list.items.push_back(std::move(item));
    }
    callback(reply.code, reply.message, listData ? &list : nullptr);
}

std::vector<Request> Script::Requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

std::vector<Request> Script::Requests(const std::string &kind) const {
    std::vector<Request> out;
    for (const Request &r : Requests()) {
        if (r.kind == kind) out.push_back(r);
    }
    return out;
}

std::size_t Script::HeldCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return queue_.size();
}

void Script::ReleaseHeld(std::size_t limit) {
    for (std::size_t done = 0; done < limit; ++done) {
        std::pair<Request, ResultCallback> next;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (queue_.empty()) return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        Deliver(next.first, next.second);
    }
}

bool Script::ReleaseFirst(const std::string &kind, const std::string &key) {
    std::pair<Request, ResultCallback> next;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = std::find_if(queue_.begin(), queue_.end(), [&](const auto &held) {
            return held.first.kind == kind && held.first.key == key;
        });
        if (it == queue_.end()) return false;
        next = std::move(*it);
        queue_.erase(it);
    }
    Deliver(next.first, next.second);
    return true;
}

void Script::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        std::pair<Request, ResultCallback> next = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        hold.unlock();
        Deliver(next.first, next.second);
        next.second = nullptr;
        hold.lock();
        --busy_;
        changed_.notify_all();
    }
}

void Script::WaitIdle() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return queue_.empty() && busy_ == 0; });
}

void Script::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread &t : threads_) t.join();
    threads_.clear();
    // Unanswered requests hold flows alive; let them go.
    std::deque<std::pair<Request, ResultCallback>> left;
    {
        std::lock_guard<std::mutex> hold(lock_);
        left.swap(queue_);
    }
}

ScriptedWorker::ScriptedWorker(std::shared_ptr<Script> script, int id)
    : COssApi(std::unique_ptr<CHttp>(), TestHost()), script_(std::move(script)), id_(id) {
    ++script_->workersAlive;
}

ScriptedWorker::~ScriptedWorker() { --script_->workersAlive; }

void ScriptedWorker::PutObject(const std::string &bucket, const std::string &localPath,
                               const std::string &key, ResultCallback callback) {
    script_->Issue(Put(id_, bucket, localPath, key), std::move(callback));
}

void ScriptedWorker::UploadPart(const std::string &bucket, const std::string &key,
                                const std::string &localPath, const std::string &uploadId,
                                int partIndex, std::uint64_t offset, std::uint64_t length,
                                ResultCallback callback) {
    script_->Issue(Part(id_, bucket, key, localPath, uploadId, partIndex, offset, length),
                   std::move(callback));
}

void ScriptedWorker::InitiateMultipartUpload(const std::string &bucket, const std::string &key,
                                             ResultCallback callback) {
    script_->Issue(Init(id_, bucket, key), std::move(callback));
}

void ScriptedWorker::CompleteMultipartUpload(const std::string &bucket, const std::string &key,
                                             const std::string &uploadId,
                                             const std::vector<std::string> &etags,
                                             ResultCallback callback) {
    script_->Issue(Complete(id_, bucket, key, uploadId, etags), std::move(callback));
}

ScriptedSdk::ScriptedSdk(std::shared_ptr<Script> script)
    : COssSdk("id", "secret", TestHost()), script_(std::move(script)) {}

std::shared_ptr<COssApi> ScriptedSdk::MakeWorker() const {
    return std::make_shared<ScriptedWorker>(script_, script_->NewWorker());
}

void ScriptedSdk::ListObjects(const std::string &bucket, ResultCallback callback,
                              const std::string &prefix, const std::string &,
                              const std::string &, const std::string &,
                              std::shared_ptr<objectList>) {
    Request r;
    r.kind = "list";
    r.bucket = bucket;
    r.key = prefix;
    script_->Issue(r, std::move(callback));
}

void ScriptedSdk::PutObject(const std::string &bucket, const std::string &localPath,
                            const std::string &key, ResultCallback callback) {
    script_->Issue(Put(-1, bucket, localPath, key), std::move(callback));
}

void ScriptedSdk::UploadPart(const std::string &bucket, const std::string &key,
                             const std::string &localPath, const std::string &uploadId,
                             int partIndex, std::uint64_t offset, std::uint64_t length,
                             ResultCallback callback) {
    script_->Issue(Part(-1, bucket, key, localPath, uploadId, partIndex, offset, length),
                   std::move(callback));
}

void ScriptedSdk::InitiateMultipartUpload(const std::string &bucket, const std::string &key,
                                          ResultCallback callback) {
    script_->Issue(Init(-1, bucket, key), std::move(callback));
}

void ScriptedSdk::CompleteMultipartUpload(const std::string &bucket, const std::string &key,
                                          const std::string &uploadId,
                                          const std::vector<std::string> &etags,
                                          ResultCallback callback) {
    script_->Issue(Complete(-1, bucket, key, uploadId, etags), std::move(callback));
}

}  // namespace upload_test
