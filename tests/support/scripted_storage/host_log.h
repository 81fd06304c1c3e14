#pragma once
// The host's side of a scripted session: callbacks that record what they
// receive, and a test fixture that logs in with a scripted storage client.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exports/login_registry.h"
#include "ossbridge.h"
#include "storage/oss_file_opr.h"
#include "support/scripted_storage/scripted_sdk.h"

namespace scripted {

// One host callback as the host saw it.
struct HostEvent {
    int user1 = 0;
    int user2 = 0;
    int code = 0;            // deletion code; 0 for listings
    bool hasText = false;    // the document, or the deletion's name, was not null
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
        std::lock_guard<std::mutex> hold(Lock());
        Events().push_back({user1, user2, code, text != nullptr, text ? text : "",
                            std::this_thread::get_id()});
    }

    static void OSSBRIDGE_CALL OnList(int user1, int user2, const char *json) {
        Add(user1, user2, 0, json);
    }
    static void OSSBRIDGE_CALL OnDelete(int user1, int user2, int code, const char *name) {
        Add(user1, user2, code, name);
    }

private:
    static std::mutex &Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<HostEvent> &Events() {
        static std::vector<HostEvent> events;
        return events;
    }
};

// Logged in, with the scripted client in place of the real one; runs each
// test once with inline answers and once with answers on another thread.
class ScriptedSession : public ::testing::TestWithParam<Answering> {
protected:
    void SetUp() override {
        LogOut_Oss();
        ASSERT_EQ(Login_Oss("id", "secret"), 0);
        ASSERT_EQ(ReSetOssWork(), 0);  // flags outlive logins: start clean
        sdk_ = std::make_shared<ScriptedSdk>(GetParam());
        CurrentLogin()->UseSdk(sdk_);
        HostLog::Clear();
    }

    void TearDown() override {
        sdk_->ReleaseHeld();
        sdk_->WaitIdle();
        LogOut_Oss();
        sdk_->WaitIdle();
        HostLog::Clear();
    }

    // A fresh session, for tests that run a table of cases.
    void Restart() {
        TearDown();
        SetUp();
    }

    // Every host callback so far, once the answers have all come.
    std::vector<HostEvent> Delivered() {
        sdk_->WaitIdle();
        return HostLog::Take();
    }

    // Host callbacks run on the thread the answers came on.
    void ExpectAnswerThread(const std::vector<HostEvent> &events) const {
        for (const HostEvent &event : events) {
            if (sdk_->AnswersOnOwnThread()) {
                EXPECT_EQ(event.thread, sdk_->AnswerThreadId());
            } else {
                EXPECT_EQ(event.thread, std::this_thread::get_id());
            }
        }
    }

    std::shared_ptr<ScriptedSdk> sdk_;
};

inline std::string AnsweringParamName(const ::testing::TestParamInfo<Answering> &info) {
    return AnsweringName(info.param);
}

}  // namespace scripted
