#include "support/scripted_storage.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/service_settings.h"
#include "http/http.h"
#include "rest/object_list.h"

namespace testsupport {

namespace {

std::shared_ptr<const ServiceSettings> TestSettings() {
    ServiceSettings settings;
    settings.endpoint = "oss.test";
    return std::make_shared<const ServiceSettings>(settings);
}

std::uint64_t FileSize(const std::string &path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

const char *AnsweringName(Answering answering) {
    switch (answering) {
        case Answering::Inline:
            return "Inline";
        case Answering::OnThread:
            return "OnThread";
        case Answering::OnFourThreads:
            return "OnFourThreads";
    }
    return "";
}

// Runs posted answers on threads of its own: in order with one thread, at
// the same time with several.
class ScriptedStorage::AnswerThreads {
public:
    AnswerThreads(ScriptedStorage &storage, int count) : storage_(storage) {
        for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Run(); });
    }
    ~AnswerThreads() { Stop(); }

    void Post(Pending pending) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) return;
            queue_.push_back(std::move(pending));
        }
        changed_.notify_all();
    }

    void WaitIdle() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return queue_.empty() && running_ == 0; });
    }

    bool Owns(std::thread::id id) const {
        for (const std::thread &worker : workers_) {
            if (worker.get_id() == id) return true;
        }
        return false;
    }

    void Stop() {
        std::deque<Pending> left;
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
            left.swap(queue_);
        }
        changed_.notify_all();
        for (std::thread &worker : workers_) {
            if (worker.joinable()) worker.join();
        }
        // `left` goes here, outside the lock: its callbacks hold flows.
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Pending next = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            hold.unlock();
            storage_.Answer(next);
            // What the answer held goes before it counts as done.
            next = Pending();
            hold.lock();
            --running_;
            changed_.notify_all();
        }
    }

    ScriptedStorage &storage_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

ScriptedStorage::ScriptedStorage(Answering answering) {
    if (answering == Answering::OnThread) threads_ = std::make_unique<AnswerThreads>(*this, 1);
    if (answering == Answering::OnFourThreads) threads_ = std::make_unique<AnswerThreads>(*this, 4);
}

ScriptedStorage::~ScriptedStorage() { Stop(); }

void ScriptedStorage::AddBucket(const std::string &name) {
    std::lock_guard<std::mutex> hold(lock_);
    bucketNames_.push_back(name);
}

void ScriptedStorage::Put(const std::string &bucket, const std::string &key, std::int64_t size,
                          const std::string &time) {
    std::lock_guard<std::mutex> hold(lock_);
    objects_[bucket][key] = {size, time};
}

std::vector<std::string> ScriptedStorage::Keys(const std::string &bucket) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> keys;
    auto found = objects_.find(bucket);
    if (found == objects_.end()) return keys;
    for (const auto &entry : found->second) keys.push_back(entry.first);
    return keys;
}

void ScriptedStorage::SetAnswerHook(AnswerHook hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
}

std::vector<StorageRequest> ScriptedStorage::Requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

std::vector<StorageRequest> ScriptedStorage::Requests(const std::string &kind) const {
    std::vector<StorageRequest> found;
    for (const StorageRequest &request : Requests()) {
        if (request.kind == kind) found.push_back(request);
    }
    return found;
}

bool ScriptedStorage::PassedARecord() const {
    for (const StorageRequest &request : Requests("list")) {
        if (request.passedRecord) return true;
    }
    return false;
}

void ScriptedStorage::Hold(const std::string &kind) {
    std::lock_guard<std::mutex> hold(lock_);
    holding_ = true;
    holdKind_ = kind;
}

std::size_t ScriptedStorage::HeldCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return held_.size();
}

void ScriptedStorage::ReleaseHeld(std::size_t limit) {
    for (std::size_t done = 0; done < limit; ++done) {
        Pending next;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (held_.empty()) return;
            next = std::move(held_.front());
            held_.pop_front();
        }
        Deliver(std::move(next));
    }
}

bool ScriptedStorage::ReleaseFirst(const std::function<bool(const StorageRequest &)> &which) {
    Pending next;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = std::find_if(held_.begin(), held_.end(),
                                  [&](const Pending &pending) { return which(pending.request); });
        if (found == held_.end()) return false;
        next = std::move(*found);
        held_.erase(found);
    }
    Deliver(std::move(next));
    return true;
}

void ScriptedStorage::StopHolding() {
    std::deque<Pending> held;
    {
        std::lock_guard<std::mutex> hold(lock_);
        holding_ = false;
        held.swap(held_);
    }
    for (Pending &pending : held) Deliver(std::move(pending));
}

void ScriptedStorage::WaitIdle() {
    if (threads_) threads_->WaitIdle();
}

bool ScriptedStorage::AnswersOn(std::thread::id id, std::thread::id requester) const {
    return threads_ ? threads_->Owns(id) : id == requester;
}

void ScriptedStorage::Stop() {
    std::deque<Pending> held;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        held.swap(held_);
    }
    if (threads_) threads_->Stop();
    // `held` goes here, outside the lock: its callbacks hold flows.
}

int ScriptedStorage::NewWorker() {
    ++workersAlive_;
    return workersMade_.fetch_add(1);
}

void ScriptedStorage::Issue(StorageRequest request, ResultCallback callback) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
        if (stopped_) return;
        if (holding_ && (holdKind_.empty() || holdKind_ == request.kind)) {
            held_.push_back({std::move(request), std::move(callback)});
            return;
        }
    }
    Deliver({std::move(request), std::move(callback)});
}

void ScriptedStorage::Deliver(Pending pending) {
    if (threads_) {
        threads_->Post(std::move(pending));
    } else {
        Answer(pending);
    }
}

void ScriptedStorage::Answer(const Pending &pending) {
    const StorageRequest &request = pending.request;
    AnswerHook hook;
    {
        std::lock_guard<std::mutex> hold(lock_);
        hook = hook_;
    }
    std::optional<StorageAnswer> answer;
    if (hook) answer = hook(request);
    objectList record;
    std::vector<std::string> names;
    if (answer) {
        if (answer->data) {
            for (const std::string &key : *answer->data) {
                auto item = std::make_unique<objectItem>();
                item->key = key;
                record.items.push_back(std::move(item));
            }
            names = *answer->data;
        }
    } else {
        std::lock_guard<std::mutex> hold(lock_);
        answer = FromStore(request, record, names);
    }
    void *data = nullptr;
    if (answer->data && request.kind == "list") data = &record;
    if (answer->data && request.kind == "buckets") data = &names;
    pending.callback(answer->code, answer->message, data);
}

StorageAnswer ScriptedStorage::FromStore(const StorageRequest &request, objectList &listed,
                                         std::vector<std::string> &buckets) {
    StorageAnswer answer;
    if (request.kind == "buckets") {
        buckets = bucketNames_;
        answer.data.emplace(buckets);
    } else if (request.kind == "list") {
        Listing(request, listed);
        answer.data.emplace();
    } else if (request.kind == "delete") {
        for (const std::string &key : request.keys) objects_[request.bucket].erase(key);
    } else if (request.kind == "put") {
        objects_[request.bucket][request.key] = {
            static_cast<std::int64_t>(FileSize(request.localPath)), kStoredTime};
        answer.message = "\"etag-put\"";
    } else if (request.kind == "init") {
        answer.message = "upload-1";
    } else if (request.kind == "part") {
        std::uint64_t size = request.length;
        if (size == 0) {
            std::uint64_t whole = FileSize(request.localPath);
            size = whole > request.offset ? whole - request.offset : 0;
        }
        partSizes_[request.uploadId][request.partIndex] = size;
        answer.message = "\"etag-" + std::to_string(request.partIndex) + "\"";
    } else if (request.kind == "complete") {
        std::uint64_t size = 0;
        for (const auto &part : partSizes_[request.uploadId]) size += part.second;
        objects_[request.bucket][request.key] = {static_cast<std::int64_t>(size), kStoredTime};
    }
    return answer;
}

// What the service lists: with a delimiter, keys below a further one fold
// into one common prefix each.
void ScriptedStorage::Listing(const StorageRequest &request, objectList &record) const {
    std::set<std::string> folded;
    auto found = objects_.find(request.bucket);
    if (found == objects_.end()) return;
    const std::string &prefix = request.prefix;
    const std::string &delimiter = request.delimiter;
    for (const auto &entry : found->second) {
        const std::string &key = entry.first;
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        std::string::size_type cut =
            delimiter.empty() ? std::string::npos : key.find(delimiter, prefix.size());
        if (cut != std::string::npos) {
            std::string common = key.substr(0, cut + delimiter.size());
            if (folded.insert(common).second) record.commonPrefixes.push_back(common);
            continue;
        }
        auto item = std::make_unique<objectItem>();
        item->key = key;
        item->size = entry.second.size;
        item->lastModified = entry.second.time;
        record.items.push_back(std::move(item));
    }
}

ScriptedSdk::ScriptedSdk(std::shared_ptr<ScriptedStorage> storage)
    : ScriptedClient<COssSdk>(std::move(storage), -1, TestSettings(), nullptr) {}

std::shared_ptr<COssApi> ScriptedSdk::MakeWorker() const {
    return std::make_shared<ScriptedClient<COssApi>>(storage_, storage_->NewWorker(),
                                                     std::unique_ptr<CHttp>());
}

}  // namespace testsupport
