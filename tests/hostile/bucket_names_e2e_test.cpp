// Bucket names from a host that would carry a signed request somewhere the
// host did not name: to the service with another path or query, to another
// port, or with lines of its own. Through the exports against the local
// service, whose host names lead to it: nothing reaches it, and each
// operation ends as it does without a response, one line on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ossbridge.h"
#include "support/host_log.h"
#include "support/logged_in_test.h"
#include "support/test_fronts.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;

// "连接错误", the message of a listing without response.
const std::string kConnectionError = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";

std::vector<std::string> HostileBuckets() {
    const std::string host = "hbk." + DefaultEndpoint();
    return {
        host + "/",                                       // another path of bucket hbk
        host + "?",                                       // the same
        host + "/?prefix=private%2F&",                    // another listing of hbk
        host + ":443?",                                   // a port of the host's choosing
        host + "/ HTTP/1.1\r\nX-Injected: 1\r\nX-Rest:",  // lines of the host's own
    };
}

class BucketNamesE2E : public ossbridge_e2e::LoggedInTest {
protected:
    void SetUp() override {
        LoggedInTest::SetUp();
        if (HasFatalFailure()) return;
        file_ = scratch().Write("a.txt", "bytes");
        ASSERT_TRUE(service().PutObject("hbk", "private/secret.txt", "secret"));
        service().ClearRequests();
    }

    // Runs start (an export returning 0), waits for its first callback and
    // returns it with what the call printed on standard error.
    HostEvent Run(const std::function<int()> &start, std::string &diagnostics) {
        HostLog::Clear();
        testing::internal::CaptureStderr();
        int code = start();
        diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0);
        std::vector<HostEvent> events = HostLog::WaitFor(1);
        return events.empty() ? HostEvent{} : events.front();
    }

    std::string file_;
};

void ExpectOneLine(const std::string &diagnostics) {
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
    EXPECT_EQ(diagnostics.rfind("ossbridge: bucket name", 0), 0u) << diagnostics;
}

TEST_F(BucketNamesE2E, ListingEndsAsWithoutResponseAndMayStartAgain) {
    for (const std::string &bucket : HostileBuckets()) {
        SCOPED_TRACE(bucket);
        std::string diagnostics;
        HostEvent event =
            Run([&] { return GetObjectList(bucket.c_str(), "docs/", 1, 2, &HostLog::OnList); },
                diagnostics);
        EXPECT_EQ(event.text, "{\"errorcode\":-1,\"errorinfo\":\"" + kConnectionError +
                                  "\",\"type\":\"objectlist\"}\n");
        ExpectOneLine(diagnostics);
        EXPECT_TRUE(service().Requests().empty());
    }
}

TEST_F(BucketNamesE2E, DeletionFailsAndKeepsItsFlagUntilReset) {
    for (const std::string &bucket : HostileBuckets()) {
        SCOPED_TRACE(bucket);
        std::string diagnostics;
        HostEvent event = Run(
            [&] {
                return DeleteOssFile(bucket.c_str(), "private/", "secret.txt", 1, 2,
                                     &HostLog::OnDelete);
            },
            diagnostics);
        EXPECT_EQ(event.code, OSS_DELETE_FAILED);
        EXPECT_FALSE(event.hasText);
        ExpectOneLine(diagnostics);
        EXPECT_EQ(DeleteOssFile("hbk", "private/", "secret.txt", 1, 2, &HostLog::OnDelete),
                  OSS_BUSY);
        EXPECT_EQ(ReSetOssWork(), 0);
        EXPECT_TRUE(service().Requests().empty());
    }
    EXPECT_EQ(service().Keys("hbk"), std::vector<std::string>{"private/secret.txt"});
}

TEST_F(BucketNamesE2E, UploadFailsAndMayStartAgain) {
    for (const std::string &bucket : HostileBuckets()) {
        SCOPED_TRACE(bucket);
        std::string diagnostics;
        HostEvent event = Run(
            [&] {
                return UpLoadOssFile(bucket.c_str(), "private/", file_.c_str(), "secret.txt", 1, 2,
                                     &HostLog::OnUpload);
            },
            diagnostics);
        EXPECT_EQ(event.code, OSS_UPLOAD_FAILED);
        ExpectOneLine(diagnostics);
        EXPECT_TRUE(service().Requests().empty());
    }
    EXPECT_EQ(service().GetObject("hbk", "private/secret.txt"), "secret");
}

}  // namespace
