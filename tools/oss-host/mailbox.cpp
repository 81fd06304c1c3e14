#include "mailbox.h"

void Mailbox::Post(Event event) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

bool Mailbox::Wait(Event &event, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!ready_.wait_for(hold, limit, [this] { return !events_.empty(); })) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

Mailbox &Inbox() {
    // Never destroyed: a library thread may still be inside Post when main
    // returns and the statics go (ThreadSanitizer saw the condition variable
    // destroyed under a callback's notify).
    static Mailbox *mailbox = new Mailbox;
    return *mailbox;
}

extern "C" {

void OSSBRIDGE_CALL OnListResult(int, int, const char *json) {
    Event event;
    event.kind = Event::List;
    event.text = json ? json : "";
    Inbox().Post(std::move(event));
}

void OSSBRIDGE_CALL OnUploadResult(int, int, int partsDone, int sizeMiB, int code) {
    Event event;
    event.kind = Event::Upload;
    event.code = code;
    event.partsDone = partsDone;
    event.sizeMiB = sizeMiB;
    Inbox().Post(std::move(event));
}

void OSSBRIDGE_CALL OnDeleteResult(int, int, int code, const char *name) {
    Event event;
    event.kind = Event::Delete;
    event.code = code;
    event.text = name ? name : "";
    Inbox().Post(std::move(event));
}

}  // extern "C"
