#pragma once
// A storage client that answers listing and delete requests from an
// in-memory service instead of the network, and records every request.
// Answers come either at once on the requesting thread, or in order on one
// answer thread of its own, the way the library's I/O threads deliver them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "rest/object_list.h"
#include "storage/oss_sdk.h"

namespace scripted {

// Runs posted answers on threads of its own: in order with one thread, at
// the same time with several, as the library's I/O threads do.
class AnswerThreads {
public:
    explicit AnswerThreads(int count) {
        for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Run(); });
    }
    ~AnswerThreads() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &worker : workers_) worker.join();
    }
    AnswerThreads(const AnswerThreads &) = delete;
    AnswerThreads &operator=(const AnswerThreads &) = delete;

    void Post(std::function<void()> answer) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(std::move(answer));
        }
        wake_.notify_one();
    }

    // Returns once every posted answer, and every answer they posted, has run.
    void WaitIdle() {
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [this] { return queue_.empty() && running_ == 0; });
    }

    bool Owns(std::thread::id id) const {
        for (const std::thread &worker : workers_) {
            if (worker.get_id() == id) return true;
        }
        return false;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::function<void()> answer = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            hold.unlock();
            answer();
            answer = nullptr;  // drops what the answer held before it counts as done
            hold.lock();
            --running_;
            idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

enum class Answering { Inline, OnThread, OnFourThreads };

inline const char *AnsweringName(Answering answering) {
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

// One request as the client received it.
struct Request {
    std::string kind;  // "buckets", "list" or "delete"
    std::string bucket;
    std::string prefix;
    std::string delimiter;
    std::string marker;
    std::string maxKeys;
    std::vector<std::string> keys;  // of a delete
};

// A scripted answer: the code and message, with no data.
struct Scripted {
    int code = 0;
    std::string message;
};

constexpr char kTime[] = "2026-03-04T05:06:07.000Z";

class ScriptedSdk : public COssSdk {
public:
    explicit ScriptedSdk(Answering answering)
        : COssSdk("id", "secret", std::make_shared<const std::string>("oss.test")) {
        if (answering == Answering::OnThread) thread_ = std::make_unique<AnswerThreads>(1);
        if (answering == Answering::OnFourThreads) thread_ = std::make_unique<AnswerThreads>(4);
    }

    // The service's content. Keys list in byte order, as the service lists them.
    void AddBucket(const std::string &name) {
        std::lock_guard<std::mutex> hold(lock_);
        bucketNames_.push_back(name);
    }
    void Put(const std::string &bucket, const std::string &key, std::int64_t size = 0,
             const std::string &time = kTime) {
        std::lock_guard<std::mutex> hold(lock_);
        objects_[bucket][key] = {size, time};
    }
    std::vector<std::string> Keys(const std::string &bucket) const {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> keys;
        auto found = objects_.find(bucket);
        if (found == objects_.end()) return keys;
        for (const auto &entry : found->second) keys.push_back(entry.first);
        return keys;
    }

    // Scripted answers, kept for the rest of the test.
    void ScriptBuckets(int code, std::string message) {
        std::lock_guard<std::mutex> hold(lock_);
        bucketsAnswer_ = std::make_unique<Scripted>(Scripted{code, std::move(message)});
    }
    void ScriptListing(const std::string &prefix, const std::string &delimiter, int code,
                       std::string message) {
        std::lock_guard<std::mutex> hold(lock_);
        listAnswers_[{prefix, delimiter}] = {code, std::move(message)};
    }
    void ScriptBatchStartingWith(const std::string &firstKey, int code) {
        std::lock_guard<std::mutex> hold(lock_);
        batchAnswers_[firstKey] = {code, ""};
    }

    // Requests from now on (of `kind` only, when given) stay unanswered
    // until ReleaseHeld.
    void Hold(const std::string &kind = "") {
        std::lock_guard<std::mutex> hold(lock_);
        holding_ = true;
        holdKind_ = kind;
    }
    void ReleaseHeld() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> hold(lock_);
            holding_ = false;
            held.swap(held_);
        }
        for (std::function<void()> &answer : held) Deliver(std::move(answer));
    }

    std::vector<Request> Requests() const {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }

    void WaitIdle() {
        if (thread_) thread_->WaitIdle();
    }
    // True when `id` is the thread an answer may come on: one of the
    // answer threads, or the requesting thread when answering inline.
    bool AnswersOn(std::thread::id id, std::thread::id requester) const {
        return thread_ ? thread_->Owns(id) : id == requester;
    }

    void ListBuckets(ResultCallback callback) override {
        Record({"buckets", "", "", "", "", "", {}});
        Answer("buckets", [this, callback] {
            std::unique_lock<std::mutex> hold(lock_);
            if (bucketsAnswer_) {
                Scripted answer = *bucketsAnswer_;
                hold.unlock();
                callback(answer.code, answer.message, nullptr);
                return;
            }
            std::vector<std::string> names = bucketNames_;
            hold.unlock();
            callback(200, "", &names);
        });
    }

    void ListObjects(const std::string &bucket, ResultCallback callback, const std::string &prefix,
                     const std::string &delimiter, const std::string &marker,
                     const std::string &maxKeys, std::shared_ptr<objectList> list) override {
        Record({"list", bucket, prefix, delimiter, marker, maxKeys, {}});
        if (list) passedRecord_ = true;
        Answer("list", [this, callback, bucket, prefix, delimiter] {
            std::unique_lock<std::mutex> hold(lock_);
            auto scripted = listAnswers_.find({prefix, delimiter});
            if (scripted != listAnswers_.end()) {
                Scripted answer = scripted->second;
                hold.unlock();
                callback(answer.code, answer.message, nullptr);
                return;
            }
            objectList record = Listing(bucket, prefix, delimiter);
            hold.unlock();
            callback(200, "", &record);
        });
    }

    void DeleteMultipleObjects(const std::string &bucket, std::vector<std::string> keys,
                               ResultCallback callback) override {
        Record({"delete", bucket, "", "", "", "", keys});
        Answer("delete", [this, callback, bucket, keys] {
            std::unique_lock<std::mutex> hold(lock_);
            auto scripted = keys.empty() ? batchAnswers_.end() : batchAnswers_.find(keys.front());
            if (scripted != batchAnswers_.end()) {
                int code = scripted->second.code;
                hold.unlock();
                callback(code, "", nullptr);
                return;
            }
            for (const std::string &key : keys) objects_[bucket].erase(key);
            hold.unlock();
            callback(200, "", nullptr);
        });
    }

    // True when a flow passed a listing record of its own to ListObjects.
    bool PassedARecord() const { return passedRecord_; }

private:
    struct Stored {
        std::int64_t size = 0;
        std::string time;
    };

    // What the service lists: with a delimiter, keys below a further "/"
    // fold into one common prefix each.
    objectList Listing(const std::string &bucket, const std::string &prefix,
                       const std::string &delimiter) const {
        objectList record;
        std::set<std::string> folded;
        auto found = objects_.find(bucket);
        if (found == objects_.end()) return record;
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
        return record;
    }

    void Record(Request request) {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(std::move(request));
    }

    void Answer(const std::string &kind, std::function<void()> answer) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (holding_ && (holdKind_.empty() || holdKind_ == kind)) {
                held_.push_back(std::move(answer));
                return;
            }
        }
        Deliver(std::move(answer));
    }

    void Deliver(std::function<void()> answer) {
        if (thread_) {
            thread_->Post(std::move(answer));
        } else {
            answer();
        }
    }

    mutable std::mutex lock_;
    std::vector<std::string> bucketNames_;
    std::map<std::string, std::map<std::string, Stored>> objects_;
    std::unique_ptr<Scripted> bucketsAnswer_;
    std::map<std::pair<std::string, std::string>, Scripted> listAnswers_;
    std::map<std::string, Scripted> batchAnswers_;
    std::vector<Request> requests_;
    bool holding_ = false;
    std::string holdKind_;
    std::vector<std::function<void()>> held_;
    std::atomic<bool> passedRecord_{false};
    // Last, so it stops before the state its answers use goes away.
    std::unique_ptr<AnswerThreads> thread_;
};

}  // namespace scripted
