// Kept connections through the exports against the local storage service:
// a paged listing goes on one connection, and listings and uploads outlast a
// server that ends kept connections without warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/service_test.h"
#include "ossbridge.h"
#include "storage/upload/upload_fixture.h"
#include "support/scripted_storage/host_log.h"

namespace {

using ossbridge_e2e::FaultRule;
using ossbridge_e2e::LoggedRequest;

const char kBucket[] = "keep";
constexpr int kObjects = 350;  // four pages of at most 100 keys

std::size_t Count(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::size_t Connections(const std::vector<LoggedRequest> &requests) {
    std::set<unsigned long long> ids;
    for (const LoggedRequest &request : requests) ids.insert(request.connection);
    return ids.size();
}

class ConnectionsE2e : public ossbridge_e2e::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        LogOut_Oss();
        ASSERT_EQ(Login_Oss("test-id", "test-secret"), 0);
        ASSERT_EQ(ReSetOssWork(), 0);
        scripted::HostLog::Clear();
        upload_test::HostLog::Get().Clear();
    }
    void TearDown() override {
        LogOut_Oss();
        LocalServiceTest::TearDown();
    }

    void PutObjects() {
        for (int i = 0; i < kObjects; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "many/o-%03d", i);
            ASSERT_TRUE(service().PutObject(kBucket, name, "x"));
        }
    }

    // The listing document of many/.
    std::string ListMany() {
        scripted::HostLog::Clear();
        EXPECT_EQ(GetObjectList(kBucket, "many/", 1, 2, &scripted::HostLog::OnList), 0);
        std::vector<scripted::HostEvent> events = scripted::HostLog::WaitFor(1);
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? "" : events[0].text;
    }
};

TEST_F(ConnectionsE2e, PagesOfAListingFollowOneAnotherOnOneConnection) {
    PutObjects();
    std::string document = ListMany();
    EXPECT_EQ(Count(document, "\"filename\""), static_cast<std::size_t>(kObjects));
    std::vector<LoggedRequest> requests = service().Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].connection, requests[0].connection) << i;
        EXPECT_EQ(requests[i].connection_request, i + 1);
        EXPECT_EQ(requests[i].status, 200);
    }
}

TEST_F(ConnectionsE2e, ListingOutlastsAServerThatEndsKeptConnections) {
    PutObjects();
    struct Case {
        const char *name;
        FaultRule rule;
        std::size_t requests;     // logged by the service
        std::size_t connections;  // distinct among them
    };
    FaultRule afterTwo;
    afterTwo.times = 0;
    afterTwo.request = 2;
    afterTwo.action = FaultRule::Action::kCloseAfter;
    FaultRule onceIdle;
    onceIdle.times = 0;
    onceIdle.action = FaultRule::Action::kIdleClose;
    onceIdle.stall_ms = 0;
    // The second page, which goes on the kept connection, is read and
    // dropped unanswered: it goes once more, on a new connection.
    FaultRule dropped;
    dropped.nth = 2;
    dropped.action = FaultRule::Action::kClose;
    const Case cases[] = {
        {"every connection ends after its second answer", afterTwo, 4, 2},
        {"every connection ends as soon as it is idle", onceIdle, 4, 4},
        {"a request on a kept connection is dropped once", dropped, 5, 2},
    };
    for (const Case &c : cases) {
        service().ClearFaults();
        ASSERT_TRUE(service().AddFault(c.rule)) << c.name;
        service().ClearRequests();
        std::string document = ListMany();
        EXPECT_EQ(Count(document, "\"filename\""), static_cast<std::size_t>(kObjects)) << c.name;
        std::vector<LoggedRequest> requests = service().Requests();
        EXPECT_EQ(requests.size(), c.requests) << c.name;
        EXPECT_EQ(Connections(requests), c.connections) << c.name;
        if (c.rule.action == FaultRule::Action::kClose && requests.size() == 5) {
            EXPECT_FALSE(requests[1].fault.empty()) << c.name;
            EXPECT_EQ(requests[2].target, requests[1].target) << c.name;
            EXPECT_NE(requests[2].connection, requests[1].connection) << c.name;
        }
    }
}

TEST_F(ConnectionsE2e, MultipartUploadOutlastsAServerThatEndsKeptConnections) {
    FaultRule afterTwo;
    afterTwo.times = 0;
    afterTwo.request = 2;
    afterTwo.action = FaultRule::Action::kCloseAfter;
    ASSERT_TRUE(service().AddFault(afterTwo));

    char folder[] = "/tmp/connections-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/big.bin";
    std::string bytes(5 * 1048576 + 100, '\0');
    std::mt19937 random(5);
    for (char &c : bytes) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    ASSERT_EQ(UpLoadOssFile(kBucket, "up/", path.c_str(), "big.bin", 1, 2, &upload_test::RecordUpload), 0);
    EXPECT_TRUE(upload_test::HostLog::Get().WaitForCode(0));
    std::optional<std::string> stored = service().GetObject(kBucket, "up/big.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == bytes);
    // The listing, the start, six parts and the completion, each answered once.
    std::vector<LoggedRequest> requests = service().Requests();
    EXPECT_EQ(requests.size(), 9u);
    for (const LoggedRequest &request : requests) EXPECT_EQ(request.status, 200) << request.target;
    std::remove(path.c_str());
    std::remove(folder);
}

}  // namespace
