#include <gtest/gtest.h>

#include "ossbridge.h"
#include "support/scripted_session.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;

class BucketListing : public testsupport::ScriptedSessionTest {};

TEST_P(BucketListing, DeliversOneDocumentPerCall) {
    struct Case {
        const char *what;
        std::vector<std::string> buckets;
        bool scripted;  // answer with the code below instead of the bucket list
        int code;
        const char *document;
    } cases[] = {
        {"two buckets",
         {"alpha", "beta"},
         false,
         0,
         "{\"data\":[{\"bucket\":\"alpha\"},{\"bucket\":\"beta\"}],\"errorcode\":0,"
         "\"type\":\"bucketlist\"}\n"},
        {"no bucket", {}, false, 0, "{\"data\":null,\"errorcode\":0,\"type\":\"bucketlist\"}\n"},
        {"refused", {"alpha"}, true, 403, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n"},
        {"no response", {"alpha"}, true, -1, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n"},
        {"success without names",
         {"alpha"},
         true,
         200,
         "{\"data\":null,\"errorcode\":0,\"type\":\"bucketlist\"}\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        for (const std::string &name : c.buckets) storage().AddBucket(name);
        if (c.scripted) {
            storage().SetAnswerHook([code = c.code](const testsupport::StorageRequest &) {
                return std::optional<testsupport::StorageAnswer>(
                    {code, "<Error>text</Error>", std::nullopt});
            });
        }

        ASSERT_EQ(GetBucketList(11, 22, &HostLog::OnList), 0);
        std::vector<HostEvent> events = Delivered();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].user1, 11);
        EXPECT_EQ(events[0].user2, 22);
        EXPECT_EQ(events[0].text, c.document);
        ExpectAnswerThread(events);
        ASSERT_EQ(storage().Requests().size(), 1u);
        EXPECT_EQ(storage().Requests()[0].kind, "buckets");
    }
}

// No busy flag: the values of the latest call are the ones reported.
TEST_P(BucketListing, ReportsWithTheLatestCallsValues) {
    storage().AddBucket("alpha");
    storage().Hold();
    ASSERT_EQ(GetBucketList(1, 2, &HostLog::OnList), 0);
    ASSERT_EQ(GetBucketList(3, 4, &HostLog::OnList), 0);
    storage().StopHolding();
    std::vector<HostEvent> events = Delivered();
    ASSERT_EQ(events.size(), 2u);
    for (const HostEvent &event : events) {
        EXPECT_EQ(event.user1, 3);
        EXPECT_EQ(event.user2, 4);
    }
}

TEST_P(BucketListing, NullCallbackHearsNothing) {
    storage().AddBucket("alpha");
    ASSERT_EQ(GetBucketList(1, 2, nullptr), 0);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(storage().Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, BucketListing, testsupport::AllAnswerings(),
                         testsupport::AnsweringParamName);

}  // namespace
