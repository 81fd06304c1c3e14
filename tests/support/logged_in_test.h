#pragma once

// A gtest fixture for end-to-end tests through the exports: the local
// service runs (LocalServiceTest), the host is logged in with a key pair the
// service knows, the host log starts empty and a scratch folder holds the
// test's files. At the end the host logs out and the test waits until no
// exchange is under way, so every callback (a wrong late one included)
// arrives while the test still runs. For binaries linked with the library
// internals (ossbridge_e2e_test without STANDALONE).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/io_pool.h"
#include "ossbridge.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/service_test.h"

namespace ossbridge_e2e {

// Longest wait for the last exchanges at the end of a test: a stalled one
// costs the 20 s silence limit, several times over in a sanitizer build.
constexpr std::chrono::seconds kQuietBound{120};

class LoggedInTest : public LocalServiceTest {
protected:
    virtual std::string KeyId() const { return "test-id"; }

    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        LogOut_Oss();
        ASSERT_EQ(Login_Oss(KeyId().c_str(), "test-secret"), 0);
        ASSERT_EQ(ReSetOssWork(), 0);  // flags outlive logins: start clean
        testsupport::HostLog::Clear();
    }

    void TearDown() override {
        LogOut_Oss();
        EXPECT_TRUE(WaitQuiet()) << "exchanges still under way at the end of the test";
        testsupport::HostLog::Clear();
        LocalServiceTest::TearDown();
    }

    // True once no exchange is under way, so no callback is still to come.
    static bool WaitQuiet(std::chrono::seconds bound = kQuietBound) {
        return IoPool::Instance().WaitIdle(bound);
    }

    testsupport::ScratchFolder &scratch() { return scratch_; }

private:
    testsupport::ScratchFolder scratch_;
};

}  // namespace ossbridge_e2e
