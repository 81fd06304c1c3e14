#include "support/host_log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

struct Log {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<HostEvent> events;
    int downloadCalls = 0;
    int refuseDownloadAt = -1;
    std::function<bool(const HostEvent &)> isFinal;
    std::set<int> finished;  // operations (user1) that had their final event
};

Log &TheLog() {
    static Log log;
    return log;
}

const char *KindName(HostEvent::Kind kind) {
    switch (kind) {
        case HostEvent::Kind::List:
            return "list";
        case HostEvent::Kind::Delete:
            return "delete";
        case HostEvent::Kind::Upload:
            return "upload";
        case HostEvent::Kind::Download:
            return "download";
    }
    return "";
}

HostEvent Event(HostEvent::Kind kind, int user1, int user2) {
    HostEvent event;
    event.kind = kind;
    event.user1 = user1;
    event.user2 = user2;
    event.thread = std::this_thread::get_id();
    return event;
}

}  // namespace

bool HostEvent::operator==(const HostEvent &o) const {
    return kind == o.kind && user1 == o.user1 && user2 == o.user2 && code == o.code &&
           done == o.done && size == o.size && hasText == o.hasText && text == o.text;
}

std::ostream &operator<<(std::ostream &out, const HostEvent &e) {
    out << "{" << KindName(e.kind) << " " << e.user1 << "," << e.user2 << " code " << e.code;
    if (e.kind == HostEvent::Kind::Upload || e.kind == HostEvent::Kind::Download) {
        out << ", done " << e.done << " of " << e.size;
    }
    if (e.hasText) out << ", \"" << e.text << "\"";
    return out << "}";
}

void HostLog::Clear() {
    Log &log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.events.clear();
    log.downloadCalls = 0;
    log.refuseDownloadAt = -1;
    log.isFinal = nullptr;
    log.finished.clear();
}

std::vector<HostEvent> HostLog::Events() {
    Log &log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.events;
}

std::vector<HostEvent> HostLog::Take() {
    Log &log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    std::vector<HostEvent> events;
    events.swap(log.events);
    return events;
}

std::vector<int> HostLog::Codes() { return CodesOf(Events()); }

std::vector<int> HostLog::CodesOf(const std::vector<HostEvent> &events) {
    std::vector<int> codes;
    for (const HostEvent &event : events) codes.push_back(event.code);
    return codes;
}

void HostLog::Add(HostEvent event) {
    Log &log = TheLog();
    {
        std::lock_guard<std::mutex> hold(log.lock);
        if (log.isFinal && log.isFinal(event) && !log.finished.insert(event.user1).second) {
            ADD_FAILURE() << "a second final callback of operation " << event.user1 << ": "
                          << event;
        }
        log.events.push_back(std::move(event));
    }
    log.arrived.notify_all();
}

void HostLog::FailOnSecondFinal(std::function<bool(const HostEvent &)> isFinal) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.isFinal = std::move(isFinal);
    log.finished.clear();
}

std::vector<HostEvent> HostLog::WaitUntil(
    const std::function<bool(const std::vector<HostEvent> &)> &done, std::chrono::seconds bound) {
    Log &log = TheLog();
    std::unique_lock<std::mutex> hold(log.lock);
    log.arrived.wait_for(hold, bound, [&] { return done(log.events); });
    return log.events;
}

std::vector<HostEvent> HostLog::WaitFor(std::size_t count) {
    return WaitUntil(
        [count](const std::vector<HostEvent> &events) { return events.size() >= count; });
}

bool HostLog::WaitForCode(int code) {
    auto has = [code](const std::vector<HostEvent> &events) {
        for (const HostEvent &event : events) {
            if (event.code == code) return true;
        }
        return false;
    };
    return has(WaitUntil(has));
}

void OSSBRIDGE_CALL HostLog::OnList(int user1, int user2, const char *json) {
    HostEvent event = Event(HostEvent::Kind::List, user1, user2);
    event.hasText = json != nullptr;
    if (json) event.text = json;
    Add(std::move(event));
}

void OSSBRIDGE_CALL HostLog::OnDelete(int user1, int user2, int code, const char *name) {
    HostEvent event = Event(HostEvent::Kind::Delete, user1, user2);
    event.code = code;
    event.hasText = name != nullptr;
    if (name) event.text = name;
    Add(std::move(event));
}

void OSSBRIDGE_CALL HostLog::OnUpload(int user1, int user2, int partsDone, int sizeMiB, int code) {
    HostEvent event = Event(HostEvent::Kind::Upload, user1, user2);
    event.code = code;
    event.done = partsDone;
    event.size = sizeMiB;
    Add(std::move(event));
}

int OSSBRIDGE_CDECL HostLog::OnDownload(int user1, int user2, int done, int total, int state) {
    HostEvent event = Event(HostEvent::Kind::Download, user1, user2);
    event.code = state;
    event.done = done;
    event.size = total;
    Log &log = TheLog();
    bool refuse = false;
    {
        std::lock_guard<std::mutex> hold(log.lock);
        refuse = log.downloadCalls++ == log.refuseDownloadAt;
    }
    Add(std::move(event));
    return refuse ? 1 : 0;
}

void HostLog::RefuseDownloadAt(int index) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.refuseDownloadAt = index;
}

}  // namespace testsupport
