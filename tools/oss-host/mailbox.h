#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "ossbridge.h"

// One callback of the library, as the waiting command sees it.
struct Event {
    enum Kind { List, Upload, Delete } kind = List;
    int code = 0;
    int partsDone = 0;
    int sizeMiB = 0;
    std::string text;  // the document (List) or the name (Delete), GBK
};

// Callbacks arrive on library threads; the command waits on its own thread.
class Mailbox {
public:
    void Post(Event event);
    // False when nothing arrived within `limit`.
    bool Wait(Event &event, std::chrono::milliseconds limit);

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Event> events_;
};

Mailbox &Inbox();

// The plain callbacks handed to the library; each posts into Inbox().
extern "C" {
void OSSBRIDGE_CALL OnListResult(int user1, int user2, const char *json);
void OSSBRIDGE_CALL OnUploadResult(int user1, int user2, int partsDone, int sizeMiB, int code);
void OSSBRIDGE_CALL OnDeleteResult(int user1, int user2, int code, const char *name);
}
