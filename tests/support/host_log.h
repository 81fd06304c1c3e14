#pragma once

// The host's side of a session: callbacks for every host callback type that
// record what they receive, in arrival order, for the whole test process.

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ossbridge.h"

namespace testsupport {

// One host callback as the host saw it. Fields a kind does not have stay 0.
struct HostEvent {
    enum class Kind { List, Delete, Upload, Download };
    Kind kind = Kind::List;
    int user1 = 0;
    int user2 = 0;
    int code = 0;          // deletion and upload code, download state
    int done = 0;          // upload: parts done; download: KiB done
    int size = 0;          // upload: MiB; download: KiB in all
    bool hasText = false;  // the listing's document, or the deletion's name, was not null
    std::string text;
    std::thread::id thread;  // not compared

    bool operator==(const HostEvent &other) const;
};
std::ostream &operator<<(std::ostream &out, const HostEvent &event);

class HostLog {
public:
    static void Clear();
    static std::vector<HostEvent> Events();
    // The events so far, leaving the log empty.
    static std::vector<HostEvent> Take();
    static std::vector<int> Codes();
    // The codes of `events`, in order.
    static std::vector<int> CodesOf(const std::vector<HostEvent> &events);
    static void Add(HostEvent event);

    // The events so far once there are at least `count` of them, or once
    // `done` holds for them. The bound only keeps a broken flow from
    // hanging the run; the waits return what arrived by then.
    static std::vector<HostEvent> WaitFor(std::size_t count);
    static std::vector<HostEvent> WaitUntil(
        const std::function<bool(const std::vector<HostEvent> &)> &done,
        std::chrono::seconds bound = std::chrono::seconds(120));
    // True once an event with this code has arrived.
    static bool WaitForCode(int code);

    // Until Clear: an event that `isFinal` calls final fails the test when
    // it arrives after a final event of the same operation (user1).
    static void FailOnSecondFinal(std::function<bool(const HostEvent &)> isFinal);

    static void OSSBRIDGE_CALL OnList(int user1, int user2, const char *json);
    static void OSSBRIDGE_CALL OnDelete(int user1, int user2, int code, const char *name);
    static void OSSBRIDGE_CALL OnUpload(int user1, int user2, int partsDone, int sizeMiB, int code);
    // Answers 1 (stop) at the download call of index RefuseDownloadAt (from
    // 0, counted since Clear), 0 otherwise.
    static int OSSBRIDGE_CDECL OnDownload(int user1, int user2, int done, int total, int state);
    static void RefuseDownloadAt(int index);
};

}  // namespace testsupport
