// Kept connections through the exports against the local storage service:
// a paged listing goes on one connection, listings and uploads outlast a
// server that ends kept connections without warning, and a request the
// server may have acted on before it ended the connection is not repeated
// unless repeating it is harmless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ossbridge.h"
#include "support/host_log.h"
#include "support/logged_in_test.h"

namespace {

using ossbridge_e2e::FaultRule;
using ossbridge_e2e::LoggedRequest;
using testsupport::HostEvent;
using testsupport::HostLog;

const char kBucket[] = "keep";
constexpr int kObjects = 350;  // four pages of at most 100 keys

std::size_t Count(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::size_t Connections(const std::vector<LoggedRequest> &requests) {
    std::set<unsigned long long> ids;
    for (const LoggedRequest &request : requests) ids.insert(request.connection);
    return ids.size();
}

class ConnectionsE2e : public ossbridge_e2e::LoggedInTest {
protected:
    void PutObjects() {
        for (int i = 0; i < kObjects; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "many/o-%03d", i);
            ASSERT_TRUE(service().PutObject(kBucket, name, "x"));
        }
    }

    // The listing document of many/.
    std::string ListMany() {
        HostLog::Clear();
        EXPECT_EQ(GetObjectList(kBucket, "many/", 1, 2, &HostLog::OnList), 0);
        std::vector<HostEvent> events = HostLog::WaitFor(1);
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

    std::string bytes(5 * 1048576 + 100, '\0');
    std::mt19937 random(5);
    for (char &c : bytes) c = static_cast<char>(random());
    std::string path = scratch().Write("big.bin", bytes);

    ASSERT_EQ(UpLoadOssFile(kBucket, "up/", path.c_str(), "big.bin", 1, 2, &HostLog::OnUpload), 0);
    EXPECT_TRUE(HostLog::WaitForCode(0));
    std::optional<std::string> stored = service().GetObject(kBucket, "up/big.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == bytes);
    // The listing, the start, six parts and the completion, each answered once.
    std::vector<LoggedRequest> requests = service().Requests();
    EXPECT_EQ(requests.size(), 9u);
    for (const LoggedRequest &request : requests) EXPECT_EQ(request.status, 200) << request.target;
}

// The service acts on a POST read on a kept connection, then closes the
// connection unanswered. Sent again, the batch delete would run twice, the
// start of a multipart upload would leave an upload behind and its
// completion would meet NoSuchUpload; so the POST goes once, and its attempt
// fails as unanswered: the deletion reports its failure, an upload goes
// again whole by one PutObject.
TEST_F(ConnectionsE2e, PostActedOnAndDroppedOnAKeptConnectionIsNotRepeated) {
    struct Case {
        const char *name;
        const char *sub;  // the POST's sub-resource
        bool upload;      // else a deletion
        int hostCode;
    } cases[] = {
        {"batch delete", "delete", false, OSS_DELETE_FAILED},
        {"start of a multipart upload", "uploads", true, OSS_UPLOAD_STORED},
        {"completion of a multipart upload", "uploadId", true, OSS_UPLOAD_STORED},
    };
    std::string bytes(2 * 1048576 + 100, '\0');
    std::mt19937 random(7);
    for (char &c : bytes) c = static_cast<char>(random());
    std::string path = scratch().Write("three-parts.bin", bytes);
    int run = 0;
    for (const Case &c : cases) {
        std::string name = "post-" + std::to_string(++run) + ".bin";
        if (!c.upload) {
            ASSERT_TRUE(service().PutObject(kBucket, "del/" + name, "x")) << c.name;
        }
        FaultRule dropped;
        dropped.method = "POST";
        dropped.sub = c.sub;
        dropped.action = FaultRule::Action::kClose;
        service().ClearFaults();
        ASSERT_TRUE(service().AddFault(dropped)) << c.name;
        service().ClearRequests();
        HostLog::Clear();

        int code = -1;
        if (c.upload) {
            ASSERT_EQ(UpLoadOssFile(kBucket, "post/", path.c_str(), name.c_str(), 1, 2,
                                    &HostLog::OnUpload),
                      0);
            std::vector<HostEvent> events = HostLog::WaitUntil([](const auto &arrived) {
                return !arrived.empty() && (arrived.back().code == OSS_UPLOAD_STORED ||
                                            arrived.back().code == OSS_UPLOAD_FAILED);
            });
            if (!events.empty()) code = events.back().code;
            std::optional<std::string> stored = service().GetObject(kBucket, "post/" + name);
            ASSERT_TRUE(stored.has_value()) << c.name;
            EXPECT_TRUE(*stored == bytes) << c.name;
        } else {
            ASSERT_EQ(DeleteOssFile(kBucket, "del/", name.c_str(), 1, 2, &HostLog::OnDelete), 0);
            std::vector<HostEvent> events = HostLog::WaitFor(1);
            if (!events.empty()) code = events[0].code;
            // The service did act on it.
            std::vector<std::string> keys = service().Keys(kBucket);
            EXPECT_EQ(std::count(keys.begin(), keys.end(), "del/" + name), 0) << c.name;
        }
        EXPECT_TRUE(WaitQuiet()) << c.name;
        EXPECT_EQ(code, c.hostCode) << c.name;

        std::vector<LoggedRequest> posts;
        for (const LoggedRequest &request : service().Requests()) {
            EXPECT_NE(request.code, "NoSuchUpload") << c.name << ": " << request.target;
            if (request.method == "POST" &&
                request.target.find(std::string("?") + c.sub) != std::string::npos) {
                posts.push_back(request);
            }
        }
        EXPECT_EQ(posts.size(), 1u) << c.name;
        if (posts.empty()) continue;
        EXPECT_FALSE(posts[0].fault.empty()) << c.name;
        // On a kept connection, where a resend would have followed.
        EXPECT_GE(posts[0].connection_request, 2u) << c.name;
    }
}

}  // namespace
