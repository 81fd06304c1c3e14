// A bucket name outside the service's rule never reaches an address: each
// request member sends nothing, prints one line on standard error and
// reports as a request that got no response, on an I/O thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rest/service_constants.h"
#include "support/opened_file.h"
#include "tests/rest/results.h"

namespace {

struct Member {
    const char *name;
    std::function<void(COssApi &, const std::string &bucket, ResultCallback)> send;
    std::string noResponseMessage;
};

const std::vector<Member> &Members() {
    static const std::vector<Member> members = {
        {"ListObjects",
         [](COssApi &api, const std::string &b, ResultCallback cb) {
             api.ListObjects(b, cb, "docs/", "/", "", "100", nullptr);
         },
         kConnectionError},
        {"PutObject",
         [](COssApi &api, const std::string &b, ResultCallback cb) {
             api.PutObject(b, testsupport::OpenedFile("/proc/self/exe"), "docs/a.bin", cb);
         },
         ""},
        {"InitiateMultipartUpload",
         [](COssApi &api, const std::string &b, ResultCallback cb) {
             api.InitiateMultipartUpload(b, "docs/big.bin", cb);
         },
         kConnectionError},
        {"UploadPart",
         [](COssApi &api, const std::string &b, ResultCallback cb) {
             api.UploadPart(b, "docs/big.bin", testsupport::OpenedFile("/proc/self/exe"), "up1", 0,
                            0, 1024, cb);
         },
         ""},
        {"CompleteMultipartUpload",
         [](COssApi &api, const std::string &b, ResultCallback cb) {
             api.CompleteMultipartUpload(b, "docs/big.bin", "up1", {"\"5B3F\""}, cb);
         },
         ""},
        {"DeleteMultipleObjects",
         [](COssApi &api, const std::string &b, ResultCallback cb) {
             api.DeleteMultipleObjects(b, {"docs/a.bin"}, cb);
         },
         ""},
    };
    return members;
}

// Strings a host passed as bucket that would move a signed request to
// another host or port, or add lines to it.
const char *const kHostileBuckets[] = {
    "demo.attacker.test:8443?",
    "demo/",
    "demo?prefix=private%2F&",
    "demo#",
    "demo:81",
    "user@demo",
    "demo\r\nX-Injected: 1",
    "demo HTTP/1.1\r\n\r\nGET /",
    "de mo",
    "Demo",
    "dem?",  // what the GBK conversion leaves of a character it cannot write
    "\xc4\xe3\xba\xc3",
    "ab",
    "",
    "-demo",
};

class Reports {
public:
    ResultCallback Callback() {
        return [this](int code, const std::string &message, void *data) {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back({code, message, data != nullptr, std::this_thread::get_id()});
            changed_.notify_all();
        };
    }
    struct Call {
        int code;
        std::string message;
        bool hasData;
        std::thread::id thread;
    };
    // The first call, waited for (a bound against a hang only).
    bool WaitFirst(Call &call) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!changed_.wait_for(hold, std::chrono::seconds(30), [this] { return !calls_.empty(); }))
            return false;
        call = calls_.front();
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

TEST(BucketRefusal, EveryMemberSendsNothingAndReportsNoResponse) {
    for (const Member &member : Members()) {
        for (const char *bucket : kHostileBuckets) {
            SCOPED_TRACE(std::string(member.name) + " " + bucket);
            FakeClient client;
            Reports reports;
            testing::internal::CaptureStderr();
            member.send(*client.api, bucket, reports.Callback());
            std::string diagnostics = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(client.front->sent.empty());
            Reports::Call call{};
            ASSERT_TRUE(reports.WaitFirst(call));
            EXPECT_EQ(call.code, kNoResponse);
            EXPECT_EQ(call.message, member.noResponseMessage);
            EXPECT_FALSE(call.hasData);
            EXPECT_NE(call.thread, std::this_thread::get_id()) << "reported on an I/O thread";
            EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
            EXPECT_EQ(diagnostics.rfind("ossbridge: bucket name", 0), 0u) << diagnostics;
        }
    }
}

TEST(BucketRefusal, NamesWithinTheRuleAreSent) {
    for (const Member &member : Members()) {
        for (const char *bucket : {"abc", "my-bucket-01", "0a9"}) {
            SCOPED_TRACE(std::string(member.name) + " " + bucket);
            FakeClient client;
            Reports reports;
            member.send(*client.api, bucket, reports.Callback());
            ASSERT_EQ(client.front->sent.size(), 1u);
            EXPECT_EQ(client.front->sent[0].address.rfind(
                          std::string("https://") + bucket + ".oss-cn-hangzhou.aliyuncs.com/", 0),
                      0u);
        }
    }
}

}  // namespace
