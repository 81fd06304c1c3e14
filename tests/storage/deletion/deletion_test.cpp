#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "ossbridge.h"
#include "support/scripted_session.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;
using testsupport::StorageRequest;

class Deletion : public testsupport::ScriptedSessionTest {
protected:
    // Deletes `name` under `prefix` of "bkt"; returns what the host heard.
    std::vector<HostEvent> Delete(const std::string &prefix, const std::string &name) {
        EXPECT_EQ(DeleteOssFile("bkt", prefix.c_str(), name.c_str(), 3, 4, &HostLog::OnDelete), 0);
        std::vector<HostEvent> events = Delivered();
        for (const HostEvent &event : events) {
            EXPECT_EQ(event.user1, 3);
            EXPECT_EQ(event.user2, 4);
        }
        ExpectAnswerThread(events);
        return events;
    }

    std::vector<StorageRequest> RequestsOf(const std::string &kind) const {
        std::vector<StorageRequest> found;
        for (const StorageRequest &request : storage().Requests()) {
            if (request.kind == kind) found.push_back(request);
        }
        return found;
    }

    // `count` keys below folder f/, marker first, as the service orders them.
    std::vector<std::string> FillFolder(int count) {
        std::vector<std::string> keys = {"f/"};
        for (int i = 1; i < count; ++i) {
            char key[32];
            // Some keys lie deeper: the expansion reaches every depth.
            std::snprintf(key, sizeof key, i % 10 ? "f/k%04d" : "f/k%04d/deep", i);
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        for (const std::string &key : keys) storage().Put("bkt", key);
        return keys;
    }
};

// The listing of prefix with delimiter fails with code and text.
testsupport::ScriptedStorage::AnswerHook FailListing(const std::string &prefix,
                                                     const std::string &delimiter, int code,
                                                     const std::string &text) {
    return [=](const StorageRequest &r) -> std::optional<testsupport::StorageAnswer> {
        if (r.kind == "list" && r.prefix == prefix && r.delimiter == delimiter)
            return {{code, text, std::nullopt}};
        return std::nullopt;
    };
}

std::vector<int> Codes(const std::vector<HostEvent> &events) {
    std::vector<int> codes;
    for (const HostEvent &event : events) codes.push_back(event.code);
    return codes;
}

TEST_P(Deletion, ExistingObjectIsCheckedThenDeleted) {
    const char *names[] = {"a.txt", "a & b c.txt", "\xce\xc4\xbc\xfe.txt" /* 文件.txt */};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        Restart();
        storage().Put("bkt", std::string("d/") + name);
        storage().Put("bkt", "d/keep.txt");

        std::vector<HostEvent> events = Delete("d/", name);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 0);
        EXPECT_FALSE(events[0].hasText);
        EXPECT_EQ(storage().Keys("bkt"), std::vector<std::string>{"d/keep.txt"});

        std::vector<StorageRequest> requests = storage().Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].kind, "list");
        EXPECT_EQ(requests[0].bucket, "bkt");
        EXPECT_EQ(requests[0].prefix, "d/");
        EXPECT_EQ(requests[0].delimiter, "/");
        EXPECT_EQ(requests[0].marker, "");
        EXPECT_EQ(requests[0].maxKeys, "100");
        EXPECT_EQ(requests[1].kind, "delete");
        EXPECT_EQ(requests[1].bucket, "bkt");
        EXPECT_EQ(requests[1].keys, std::vector<std::string>{std::string("d/") + name});
        EXPECT_FALSE(storage().PassedARecord());
        // The flag was cleared: another deletion may start.
        EXPECT_EQ(DeleteOssFile("bkt", "d/", "none", 3, 4, &HostLog::OnDelete), 0);
    }
}

TEST_P(Deletion, MissingNamesAreReportedWithTheKeyLookedFor) {
    struct Case {
        const char *what, *prefix, *name;
        std::vector<std::string> stored;
    } cases[] = {
        {"no such object", "d/", "nothere.txt", {"d/other.txt"}},
        {"a different case", "d/", "A.txt", {"d/a.txt"}},
        // A sub-folder lists as a common prefix, never as an object.
        {"sub-folder with marker", "f/", "sub/", {"f/sub/", "f/sub/x.txt"}},
        {"sub-folder without marker", "f/", "sub/", {"f/sub/x.txt"}},
        {"folder without marker", "g/", "", {"g/x.txt"}},
        {"empty bucket", "", "x", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        for (const std::string &key : c.stored) storage().Put("bkt", key);

        std::vector<HostEvent> events = Delete(c.prefix, c.name);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 14);
        EXPECT_TRUE(events[0].hasText);
        EXPECT_EQ(events[0].text, std::string(c.prefix) + c.name);
        EXPECT_TRUE(RequestsOf("delete").empty());
        EXPECT_EQ(storage().Keys("bkt"), c.stored);
        EXPECT_EQ(DeleteOssFile("bkt", "d/", "none", 3, 4, &HostLog::OnDelete), 0);
    }
}

TEST_P(Deletion, FolderIsExpandedAndDeletedInBatchesOfAThousand) {
    std::vector<std::string> keys = FillFolder(2500);
    storage().Put("bkt", "f.txt");
    storage().Put("bkt", "g/f/x.txt");

    std::vector<HostEvent> events = Delete("f/", "");
    EXPECT_EQ(Codes(events), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(storage().Keys("bkt"), (std::vector<std::string>{"f.txt", "g/f/x.txt"}));

    std::vector<StorageRequest> lists = RequestsOf("list");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].prefix, "f/");
    EXPECT_EQ(lists[1].delimiter, "");  // every depth
    EXPECT_EQ(lists[1].marker, "");
    EXPECT_EQ(lists[1].maxKeys, "100");

    std::vector<StorageRequest> batches = RequestsOf("delete");
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].keys, std::vector<std::string>(keys.begin(), keys.begin() + 1000));
    EXPECT_EQ(batches[1].keys, std::vector<std::string>(keys.begin() + 1000, keys.begin() + 2000));
    EXPECT_EQ(batches[2].keys, std::vector<std::string>(keys.begin() + 2000, keys.end()));
}

TEST_P(Deletion, FailedBatchIsReportedAndTheOthersStillDelete) {
    std::vector<std::string> keys = FillFolder(2500);
    storage().SetAnswerHook(
        [first = keys[1000]](const StorageRequest &r) -> std::optional<testsupport::StorageAnswer> {
            if (r.kind == "delete" && !r.keys.empty() && r.keys.front() == first)
                return {{500, "", std::nullopt}};
            return std::nullopt;
        });

    std::vector<int> codes = Codes(Delete("f/", ""));
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 8}));
    EXPECT_EQ(storage().Keys("bkt"),
              std::vector<std::string>(keys.begin() + 1000, keys.begin() + 2000));
    EXPECT_EQ(RequestsOf("delete").size(), 3u);  // nothing is sent again
}

TEST_P(Deletion, FailedFolderExpansionDeletesNothingAndSaysSo) {
    FillFolder(20);
    storage().SetAnswerHook(FailListing("f/", "", 403, "<Error/>"));

    std::vector<HostEvent> events = Delete("f/", "");
    EXPECT_EQ(Codes(events), std::vector<int>{8});
    EXPECT_TRUE(RequestsOf("delete").empty());
    EXPECT_EQ(storage().Keys("bkt").size(), 20u);
    EXPECT_EQ(DeleteOssFile("bkt", "f/", "", 3, 4, &HostLog::OnDelete), 0);
}

TEST_P(Deletion, FailedExistenceCheckReportsOnceAndKeepsTheFlag) {
    const int codes[] = {403, -1, 500};
    for (int code : codes) {
        SCOPED_TRACE(code);
        Restart();
        storage().Put("bkt", "d/a.txt");
        storage().SetAnswerHook(FailListing("d/", "/", code, "text"));

        std::vector<HostEvent> events = Delete("d/", "a.txt");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 8);
        EXPECT_FALSE(events[0].hasText);
        EXPECT_TRUE(RequestsOf("delete").empty());
        EXPECT_EQ(DeleteOssFile("bkt", "d/", "a.txt", 3, 4, &HostLog::OnDelete), 12);
        ASSERT_EQ(ReSetOssWork(), 0);
        EXPECT_EQ(DeleteOssFile("bkt", "d/", "a.txt", 3, 4, nullptr), 2);
    }
}

TEST_P(Deletion, BusyWhileTheExistenceCheckRuns) {
    storage().Put("bkt", "d/a.txt");
    storage().Put("bkt", "d/b.txt");
    storage().Hold();
    ASSERT_EQ(DeleteOssFile("bkt", "d/", "a.txt", 3, 4, &HostLog::OnDelete), 0);
    EXPECT_EQ(DeleteOssFile("bkt", "d/", "b.txt", 3, 4, &HostLog::OnDelete), 12);
    storage().StopHolding();
    EXPECT_EQ(Codes(Delivered()), std::vector<int>{0});
    EXPECT_EQ(Codes(Delete("d/", "b.txt")), std::vector<int>{0});
    EXPECT_TRUE(storage().Keys("bkt").empty());
}

TEST_P(Deletion, NullCallbackIsRefusedAndKeepsTheFlag) {
    storage().Put("bkt", "d/a.txt");
    EXPECT_EQ(DeleteOssFile("bkt", "d/", "a.txt", 3, 4, nullptr), 2);
    EXPECT_EQ(DeleteOssFile("bkt", "d/", "a.txt", 3, 4, &HostLog::OnDelete), 12);
    EXPECT_TRUE(storage().Requests().empty());
    EXPECT_EQ(storage().Keys("bkt"), std::vector<std::string>{"d/a.txt"});
}

TEST_P(Deletion, LogoutInFlightStopsTheDeletionQuietly) {
    storage().Put("bkt", "d/a.txt");
    storage().Hold();
    ASSERT_EQ(DeleteOssFile("bkt", "d/", "a.txt", 3, 4, &HostLog::OnDelete), 0);
    std::weak_ptr<COssFileOpr> context = CurrentLogin();
    ASSERT_EQ(LogOut_Oss(), 0);
    EXPECT_FALSE(context.expired());
    storage().StopHolding();
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(RequestsOf("delete").empty());  // nothing deleted after logout
    EXPECT_EQ(storage().Keys("bkt"), std::vector<std::string>{"d/a.txt"});
    EXPECT_TRUE(context.expired());

    // The check still ended the busy time: the next login deletes at once.
    ASSERT_EQ(Login_Oss("id", "secret"), 0);
    CurrentLogin()->UseSdk(session_.sdk());
    EXPECT_EQ(Codes(Delete("d/", "a.txt")), std::vector<int>{0});
    EXPECT_TRUE(storage().Keys("bkt").empty());
}

TEST_P(Deletion, LogoutBetweenBatchesReportsNoBatch) {
    FillFolder(1500);
    storage().Hold("delete");
    ASSERT_EQ(DeleteOssFile("bkt", "f/", "", 3, 4, &HostLog::OnDelete), 0);
    storage().WaitIdle();
    ASSERT_EQ(RequestsOf("delete").size(), 2u);
    std::weak_ptr<COssFileOpr> context = CurrentLogin();
    ASSERT_EQ(LogOut_Oss(), 0);
    storage().StopHolding();
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(context.expired());
}

// A host that deletes again from the callback naming a missing key: that
// callback ends the first deletion, so the second is accepted, not busy.
std::atomic<int> g_againCode{-1};
void OSSBRIDGE_CALL DeleteAgainWhenMissing(int user1, int user2, int code, const char *name) {
    HostLog::OnDelete(user1, user2, code, name);
    if (code == OSS_DELETE_NOT_FOUND) {
        g_againCode = DeleteOssFile("bkt", "d/", "a.txt", 3, 4, &HostLog::OnDelete);
    }
}

TEST_P(Deletion, NextDeletionMayStartFromTheMissingNameCallback) {
    storage().Put("bkt", "d/a.txt");
    g_againCode = -1;
    ASSERT_EQ(DeleteOssFile("bkt", "d/", "nothere.txt", 3, 4, &DeleteAgainWhenMissing), 0);
    EXPECT_EQ(Codes(Delivered()), (std::vector<int>{OSS_DELETE_NOT_FOUND, OSS_DELETE_DONE}));
    EXPECT_EQ(g_againCode.load(), 0);
    EXPECT_TRUE(storage().Keys("bkt").empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, Deletion, testsupport::AllAnswerings(),
                         testsupport::AnsweringParamName);

}  // namespace
