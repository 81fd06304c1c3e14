#pragma once

// Logged in through the exports with a scripted storage client in place of
// the real one (see support/scripted_storage.h), for the storage flow tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exports/login_registry.h"
#include "ossbridge.h"
#include "storage/oss_file_opr.h"
#include "support/host_log.h"
#include "support/scripted_storage.h"

namespace testsupport {

class ScriptedSession {
public:
    ~ScriptedSession() { End(); }

    // Logs in afresh with a new storage answering this way; the host log
    // starts empty.
    void Begin(Answering answering) {
        End();
        LogOut_Oss();
        ASSERT_EQ(Login_Oss("id", "secret"), 0);
        ASSERT_EQ(ReSetOssWork(), 0);  // flags outlive logins: start clean
        storage_ = std::make_shared<ScriptedStorage>(answering);
        sdk_ = std::make_shared<ScriptedSdk>(storage_);
        CurrentLogin()->UseSdk(sdk_);
        HostLog::Clear();
    }

    // Stops the answers (unanswered requests are dropped) and logs out.
    void End() {
        if (!storage_) return;
        storage_->Stop();
        LogOut_Oss();
        sdk_.reset();
        storage_.reset();
        HostLog::Clear();
    }

    ScriptedStorage &storage() const { return *storage_; }
    const std::shared_ptr<ScriptedSdk> &sdk() const { return sdk_; }

    // Every host callback so far, once the answers have all come.
    std::vector<HostEvent> Delivered() const {
        storage_->WaitIdle();
        return HostLog::Take();
    }

    // Host callbacks run on the thread the answers came on.
    void ExpectAnswerThread(const std::vector<HostEvent> &events) const {
        for (const HostEvent &event : events) {
            EXPECT_TRUE(storage_->AnswersOn(event.thread, std::this_thread::get_id())) << event;
        }
    }

private:
    std::shared_ptr<ScriptedStorage> storage_;
    std::shared_ptr<ScriptedSdk> sdk_;
};

// Runs each test with inline answers, with answers on another thread and
// with answers on four threads at once.
class ScriptedSessionTest : public ::testing::TestWithParam<Answering> {
protected:
    void SetUp() override { session_.Begin(GetParam()); }
    void TearDown() override { session_.End(); }

    // A fresh session, for tests that run a table of cases.
    void Restart() { session_.Begin(GetParam()); }

    ScriptedStorage &storage() const { return session_.storage(); }
    std::vector<HostEvent> Delivered() const { return session_.Delivered(); }
    void ExpectAnswerThread(const std::vector<HostEvent> &events) const {
        session_.ExpectAnswerThread(events);
    }

    ScriptedSession session_;
};

inline auto AllAnswerings() {
    return ::testing::Values(Answering::Inline, Answering::OnThread, Answering::OnFourThreads);
}

inline std::string AnsweringParamName(const ::testing::TestParamInfo<Answering> &info) {
    return AnsweringName(info.param);
}

}  // namespace testsupport
