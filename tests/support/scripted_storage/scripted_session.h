#pragma once
// A test fixture that logs in with a scripted storage client in place of
// the real one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exports/login_registry.h"
#include "ossbridge.h"
#include "storage/oss_file_opr.h"
#include "support/scripted_storage/host_log.h"
#include "support/scripted_storage/scripted_sdk.h"

namespace scripted {

// Logged in, with the scripted client in place of the real one; runs each
// test with inline answers, with answers on another thread and with answers
// on four threads at once.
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
            EXPECT_TRUE(sdk_->AnswersOn(event.thread, std::this_thread::get_id()));
        }
    }

    std::shared_ptr<ScriptedSdk> sdk_;
};

inline auto AllAnswerings() {
    return ::testing::Values(Answering::Inline, Answering::OnThread, Answering::OnFourThreads);
}

inline std::string AnsweringParamName(const ::testing::TestParamInfo<Answering> &info) {
    return AnsweringName(info.param);
}

}  // namespace scripted
