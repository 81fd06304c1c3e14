// Deletion through the exports against the local storage service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

class DeletionE2e : public ossbridge_e2e::LoggedInTest {
protected:
    // Deletes `name` under `prefix` of bucket del; the callbacks, which must
    // be `count`, once every one has come.
    std::vector<HostEvent> Delete(const std::string &prefix, const std::string &name,
                                  std::size_t count) {
        EXPECT_EQ(DeleteOssFile("del", prefix.c_str(), name.c_str(), 3, 4, &HostLog::OnDelete), 0);
        EXPECT_TRUE(WaitQuiet());
        std::vector<HostEvent> events = HostLog::Events();
        EXPECT_EQ(events.size(), count);
        for (const HostEvent &event : events) {
            EXPECT_EQ(event.user1, 3);
            EXPECT_EQ(event.user2, 4);
        }
        return events;
    }

    std::vector<LoggedRequest> Deletes() {
        std::vector<LoggedRequest> found;
        for (const LoggedRequest &request : service().Requests()) {
            if (request.method == "POST") found.push_back(request);
        }
        return found;
    }
};

std::vector<int> Codes(const std::vector<HostEvent> &events) {
    std::vector<int> codes;
    for (const HostEvent &event : events) codes.push_back(event.code);
    return codes;
}

std::size_t Count(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(DeletionE2e, ExistingObjectsAreDeletedForReal) {
    const char *names[] = {"a.txt", "a & b c.txt", "50% + #1.txt"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        HostLog::Clear();
        ASSERT_TRUE(service().PutObject("del", std::string("d/") + name, "bytes"));
        ASSERT_TRUE(service().PutObject("del", "d/keep.txt", "kept"));

        std::vector<HostEvent> events = Delete("d/", name, 1);
        EXPECT_EQ(Codes(events), std::vector<int>{0});
        ASSERT_FALSE(events.empty());
        EXPECT_FALSE(events[0].hasText);
        EXPECT_EQ(service().Keys("del"), std::vector<std::string>{"d/keep.txt"});
    }
}

TEST_F(DeletionE2e, GbkNameIsDeletedAsItsUtf8Key) {
    ASSERT_TRUE(service().PutObject("del", "d/\xe6\x96\x87\xe4\xbb\xb6.txt", "x"));  // 文件.txt
    EXPECT_EQ(Codes(Delete("d/", "\xce\xc4\xbc\xfe.txt", 1)), std::vector<int>{0});
    EXPECT_TRUE(service().Keys("del").empty());
}

TEST_F(DeletionE2e, MissingNamesAreReportedWithTheirKey) {
    struct Case {
        const char *name, *key;
    } cases[] = {
        {"nothere.txt", "f/nothere.txt"},
        {"sub/", "f/sub/"},  // a sub-folder, marker or not
        {"bare/", "f/bare/"},
    };
    ASSERT_TRUE(service().PutObject("del", "f/sub/", ""));
    ASSERT_TRUE(service().PutObject("del", "f/sub/x.txt", "x"));
    ASSERT_TRUE(service().PutObject("del", "f/bare/x.txt", "x"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostLog::Clear();
        std::vector<HostEvent> events = Delete("f/", c.name, 1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 14);
        EXPECT_EQ(events[0].text, c.key);
    }
    EXPECT_TRUE(Deletes().empty());
    EXPECT_EQ(service().Keys("del").size(), 3u);
}

TEST_F(DeletionE2e, FolderWithTwoThousandFiveHundredKeysGoesInThreeBatches) {
    ASSERT_TRUE(service().PutObject("del", "f/", ""));
    for (int i = 1; i < 2500; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, i % 10 ? "f/k%04d" : "f/sub/k%04d", i);
        ASSERT_TRUE(service().PutObject("del", key, "v"));
    }
    ASSERT_TRUE(service().PutObject("del", "f.txt", "outside"));
    ASSERT_TRUE(service().PutObject("del", "g/f/x", "outside"));
    service().ClearRequests();

    EXPECT_EQ(Codes(Delete("", "f/", 1)), std::vector<int>{14});  // a sub-folder by name: missing
    HostLog::Clear();
    EXPECT_EQ(Codes(Delete("f/", "", 3)), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(service().Keys("del"), (std::vector<std::string>{"f.txt", "g/f/x"}));

    std::vector<std::size_t> sizes;
    for (const LoggedRequest &request : Deletes()) sizes.push_back(Count(request.body, "<Key>"));
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 1000, 1000}));
}

TEST_F(DeletionE2e, FailedExistenceCheckReportsEightAndKeepsTheFlag) {
    ASSERT_TRUE(service().PutObject("del", "d/a.txt", "x"));
    FaultRule rule;
    rule.method = "GET";
    rule.path = "/";
    rule.status = 500;
    rule.code = "InternalError";
    ASSERT_TRUE(service().AddFault(rule));

    std::vector<HostEvent> events = Delete("d/", "a.txt", 1);
    EXPECT_EQ(Codes(events), std::vector<int>{8});
    EXPECT_EQ(DeleteOssFile("del", "d/", "a.txt", 3, 4, &HostLog::OnDelete), 12);
    EXPECT_TRUE(Deletes().empty());
    EXPECT_EQ(service().Keys("del"), std::vector<std::string>{"d/a.txt"});
}

TEST_F(DeletionE2e, BusyWhileTheExistenceCheckRuns) {
    ASSERT_TRUE(service().PutObject("del", "d/a.txt", "x"));
    ASSERT_TRUE(service().PutObject("del", "d/b.txt", "x"));
    // The check is held back long enough for the second call to meet it.
    FaultRule rule;
    rule.method = "GET";
    rule.path = "/";
    rule.action = FaultRule::Action::kStall;
    rule.stall_ms = 1500;
    ASSERT_TRUE(service().AddFault(rule));

    ASSERT_EQ(DeleteOssFile("del", "d/", "a.txt", 3, 4, &HostLog::OnDelete), 0);
    EXPECT_EQ(DeleteOssFile("del", "d/", "b.txt", 3, 4, &HostLog::OnDelete), 12);
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Codes(HostLog::Events()), std::vector<int>{0});
    EXPECT_EQ(service().Keys("del"), std::vector<std::string>{"d/b.txt"});
}

}  // namespace
