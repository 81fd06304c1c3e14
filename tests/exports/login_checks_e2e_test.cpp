// Key ids that could break a signed request (a line break would add header
// lines, a space or control byte would end the Authorization value): the
// login exists but sends nothing. Listeners on the service's ports, under
// its host names, see whether anything connected.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_dir.h"
#include "common/run_log.h"
#include "http/io_pool.h"
#include "ossbridge.h"
#include "support/host_log.h"
#include "support/listener_probe.h"
#include "support/scratch_folder.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;
using testsupport::ListenerProbe;

constexpr char kBucket[] = "probe-bkt";
constexpr char kSecret[] = "login-check-secret";
constexpr std::chrono::seconds kQuietBound{120};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class LoginChecks : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"OSSBRIDGE_ENDPOINT", "OSSBRIDGE_REGION", "OSSBRIDGE_SIGNATURE"})
            unsetenv(name);
        LogOut_Oss();
        HostLog::Clear();
    }
    void TearDown() override {
        LogOut_Oss();
        EXPECT_TRUE(IoPool::Instance().WaitIdle(kQuietBound)) << "exchanges still under way";
        HostLog::Clear();
    }

    // Whether anything connected to the service's ports since the last call.
    bool Contacted() {
        bool plain = http_.Contacted();
        bool tls = https_.Contacted();
        return plain || tls;
    }

    ListenerProbe http_{80};
    ListenerProbe https_{443};
    testsupport::ScratchFolder scratch_;
};

// The listener answers nobody: a login that sends connects, so the probe
// sees it. Without this the test below could not fail.
TEST_F(LoginChecks, APlainKeyIdReachesTheListener) {
    ASSERT_EQ(Login_Oss("LTAI5t-plain_id.1", kSecret), 0);
    ASSERT_EQ(GetBucketList(1, 2, &HostLog::OnList), 0);
    // Service requests go over TLS.
    EXPECT_TRUE(https_.WaitForContact(60000) || http_.Contacted());
    HostLog::WaitFor(1);
}

TEST_F(LoginChecks, AKeyIdWithSpacesOrControlBytesSendsNothing) {
    const std::string file = scratch_.Write("f.txt", "ten bytes.");
    const std::string runLog = GetModuleDir() + kRunLogName;
    const std::string line =
        "ossbridge: the access key id is not printable ASCII without spaces; this login sends no "
        "request";
    const char *ids[] = {"id\r\nX-Injected: 1", "id\n", "key id", "id\t", "id\x01", "id\x7f", " ",
                         "\xC3\xDC\xD4\xBF"};
    for (const char *id : ids) {
        SCOPED_TRACE(testing::PrintToString(std::string(id)));
        std::remove(runLog.c_str());
        LogOut_Oss();
        testing::internal::CaptureStderr();
        ASSERT_EQ(Login_Oss(id, kSecret), 0);
        // A login that would send stops the test here, not after each
        // operation's time limit.
        ASSERT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
        ASSERT_EQ(ReSetOssWork(), 0);

        // Each operation ends as one without an answer.
        HostLog::Clear();
        ASSERT_EQ(GetBucketList(1, 2, &HostLog::OnList), 0);
        std::vector<HostEvent> events = HostLog::WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
        HostLog::Clear();
        ASSERT_EQ(GetObjectList(kBucket, "docs/", 1, 2, &HostLog::OnList), 0);
        events = HostLog::WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        // -1 and 连接错误 (GBK): no response.
        EXPECT_EQ(events[0].text,
                  "{\"errorcode\":-1,\"errorinfo\":\"\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3\",\"type\":"
                  "\"objectlist\"}\n");
        HostLog::Clear();
        ASSERT_EQ(UpLoadOssFile(kBucket, "docs/", file.c_str(), "f.txt", 1, 2, &HostLog::OnUpload),
                  0);
        events = HostLog::WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, OSS_UPLOAD_FAILED);
        HostLog::Clear();
        ASSERT_EQ(DeleteOssFile(kBucket, "docs/", "f.txt", 1, 2, &HostLog::OnDelete), 0);
        events = HostLog::WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, OSS_DELETE_FAILED);

        ASSERT_TRUE(IoPool::Instance().WaitIdle(kQuietBound));
        EXPECT_FALSE(Contacted());
        std::string log = ReadAll(runLog);
        EXPECT_NE(log.find("..." + line + ",123 \r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(kSecret), std::string::npos);
    }
}

}  // namespace
