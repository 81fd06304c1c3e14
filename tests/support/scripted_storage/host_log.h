#pragma once
// The host's side of a session: callbacks that record what they receive.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ossbridge.h"

namespace scripted {

// One host callback as the host saw it.
struct HostEvent {
    int user1 = 0;
    int user2 = 0;
    int code = 0;          // deletion or upload code; 0 for listings
    bool hasText = false;  // the document, or the deletion's name, was not null
    std::string text;
    std::thread::id thread;
};

class HostLog {
public:
    static void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Events().clear();
    }
    static std::vector<HostEvent> Take() {
        std::lock_guard<std::mutex> hold(Lock());
        std::vector<HostEvent> events;
        events.swap(Events());
        return events;
    }
    static void Add(int user1, int user2, int code, const char *text) {
        {
            std::lock_guard<std::mutex> hold(Lock());
            Events().push_back({user1, user2, code, text != nullptr, text ? text : "",
                                std::this_thread::get_id()});
        }
        Arrived().notify_all();
    }

    // The events so far once there are at least `count` of them. The limit
    // only keeps a broken flow from hanging the test run.
    static std::vector<HostEvent> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(Lock());
        Arrived().wait_for(hold, std::chrono::seconds(60),
                           [&] { return Events().size() >= count; });
        return Events();
    }

    // The events so far once one with `code` has arrived (same limit).
    static std::vector<HostEvent> WaitForCode(int code) {
        std::unique_lock<std::mutex> hold(Lock());
        Arrived().wait_for(hold, std::chrono::seconds(60), [&] {
            for (const HostEvent &event : Events()) {
                if (event.code == code) return true;
            }
            return false;
        });
        return Events();
    }

    static void OSSBRIDGE_CALL OnList(int user1, int user2, const char *json) {
        Add(user1, user2, 0, json);
    }
    static void OSSBRIDGE_CALL OnDelete(int user1, int user2, int code, const char *name) {
        Add(user1, user2, code, name);
    }
    // Upload calls keep their code only.
    static void OSSBRIDGE_CALL OnUpload(int user1, int user2, int, int, int code) {
        Add(user1, user2, code, nullptr);
    }

private:
    static std::mutex &Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::condition_variable &Arrived() {
        static std::condition_variable arrived;
        return arrived;
    }
    static std::vector<HostEvent> &Events() {
        static std::vector<HostEvent> events;
        return events;
    }
};

}  // namespace scripted
