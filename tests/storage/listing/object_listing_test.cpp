#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "ossbridge.h"
#include "support/scripted_session.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;

const std::string kDomain = OSSBRIDGE_DEFAULT_ENDPOINT;
const char kConnectionError[] = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";  // 连接错误

std::string Folder(const std::string &name) { return "{\"filename\":\"" + name + "\"}"; }

// name and path as written in the document (escapes included).
std::string Object(const std::string &name, const std::string &size, const std::string &time,
                   const std::string &path) {
    return "{\"filename\":\"" + name + "\",\"filesize\":\"" + size + "\",\"time\":\"" + time +
           "\",\"url\":\"http://bkt." + kDomain + "/" + path + "\"}";
}

std::string Listed(const std::string &entries) {
    return "{\"data\":[" + entries + "],\"errorcode\":0,\"type\":\"objectlist\"}\n";
}

const std::string kEmptyListing = "{\"data\":null,\"errorcode\":0,\"type\":\"objectlist\"}\n";

class ObjectListing : public testsupport::ScriptedSessionTest {
protected:
    // Lists `prefix` of "bkt" and returns the one document delivered.
    std::string ListOnce(const std::string &prefix) {
        EXPECT_EQ(GetObjectList("bkt", prefix.c_str(), 5, 6, &HostLog::OnList), 0);
        std::vector<HostEvent> events = Delivered();
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) return "";
        EXPECT_EQ(events[0].user1, 5);
        EXPECT_EQ(events[0].user2, 6);
        EXPECT_TRUE(events[0].hasText);
        ExpectAnswerThread(events);
        return events[0].text;
    }
};

TEST_P(ObjectListing, FoldersThenObjectsSkippingTheFolderMarker) {
    storage().Put("bkt", "a/");  // the listed folder's own marker
    storage().Put("bkt", "a/b/x.txt");
    storage().Put("bkt", "a/big.bin", 5000000000LL, "Mon, 02 Mar 2026 10:00:00 GMT");
    storage().Put("bkt", "a/c.txt", 42);
    storage().Put("bkt", "a/c/y/z.txt");
    storage().Put("bkt", "other.txt");

    EXPECT_EQ(ListOnce("a/"),
              Listed(Folder("b/") + "," + Folder("c/") + "," +
                     Object("big.bin", "5000000000", "Mon, 02 Mar 2026 10:00:00 GMT", "a/big.bin") +
                     "," + Object("c.txt", "42", testsupport::kStoredTime, "a/c.txt")));

    std::vector<testsupport::StorageRequest> requests = storage().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "list");
    EXPECT_EQ(requests[0].bucket, "bkt");
    EXPECT_EQ(requests[0].prefix, "a/");
    EXPECT_EQ(requests[0].delimiter, "/");
    EXPECT_EQ(requests[0].marker, "");
    EXPECT_EQ(requests[0].maxKeys, "100");
    EXPECT_FALSE(storage().PassedARecord());  // the request layer makes its own
}

TEST_P(ObjectListing, FolderNamesAndEmptyListings) {
    struct Case {
        const char *prefix;
        std::vector<std::string> keys;
        std::string document;
    } cases[] = {
        // At the top a folder keeps its whole name.
        {"",
         {"x/1.txt", "top.txt"},
         Listed(Folder("x/") + "," + Object("top.txt", "0", testsupport::kStoredTime, "top.txt"))},
        // A prefix without "/" lists what lies beside it.
        {"a",
         {"a/x.txt", "ab.txt", "b.txt"},
         Listed(Folder("a/") + "," + Object("ab.txt", "0", testsupport::kStoredTime, "ab.txt"))},
        {"e/", {"e/"}, kEmptyListing},
        {"none/", {"e/"}, kEmptyListing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        Restart();
        for (const std::string &key : c.keys) storage().Put("bkt", key);
        EXPECT_EQ(ListOnce(c.prefix), c.document);
    }
}

TEST_P(ObjectListing, TwoHundredFiftyObjectsInOneDocument) {
    std::string entries;
    for (int i = 0; i < 250; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%03d", i);
        storage().Put("bkt", std::string("many/") + name, i);
        if (i) entries += ",";
        entries +=
            Object(name, std::to_string(i), testsupport::kStoredTime, std::string("many/") + name);
    }
    EXPECT_EQ(ListOnce("many/"), Listed(entries));
}

TEST_P(ObjectListing, NamesAreEscapedOnlyWhereJsonNeedsIt) {
    storage().Put("bkt", "q/say \"hi\".txt", 1);
    storage().Put("bkt", "q/tab\there & more.txt", 2);
    EXPECT_EQ(ListOnce("q/"), Listed(Object("say \\\"hi\\\".txt", "1", testsupport::kStoredTime,
                                            "q/say \\\"hi\\\".txt") +
                                     "," +
                                     Object("tab\\there & more.txt", "2", testsupport::kStoredTime,
                                            "q/tab\\there & more.txt")));
}

TEST_P(ObjectListing, GbkNamesStayGbkBytes) {
    const std::string folder = "\xd6\xd0\xce\xc4/";   // 中文/
    const std::string file = "\xce\xc4\xbc\xfe.txt";  // 文件.txt
    storage().Put("bkt", folder + file, 7);
    storage().Put("bkt", folder + "\xd7\xd3/x");  // 子/x
    EXPECT_EQ(ListOnce(folder), Listed(Folder("\xd7\xd3/") + "," +
                                       Object(file, "7", testsupport::kStoredTime, folder + file)));
    ASSERT_EQ(storage().Requests().size(), 1u);
    EXPECT_EQ(storage().Requests()[0].prefix, folder);
}

TEST_P(ObjectListing, FailuresPassCodeAndTextThrough) {
    struct Case {
        int code;
        std::string message;
        std::string document;
    } cases[] = {
        {403, "<Error><Code>AccessDenied</Code></Error>",
         "{\"errorcode\":403,\"errorinfo\":\"<Error><Code>AccessDenied</Code></Error>\","
         "\"type\":\"objectlist\"}\n"},
        {-1, kConnectionError,
         std::string("{\"errorcode\":-1,\"errorinfo\":\"") + kConnectionError +
             "\",\"type\":\"objectlist\"}\n"},
        {500, "", "{\"errorcode\":500,\"errorinfo\":\"\",\"type\":\"objectlist\"}\n"},
        // Success without a record counts as an empty listing.
        {200, "", kEmptyListing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Restart();
        storage().Put("bkt", "a/x.txt");
        storage().SetAnswerHook(
            [c](const testsupport::StorageRequest &r) -> std::optional<testsupport::StorageAnswer> {
                if (r.kind == "list" && r.prefix == "a/" && r.delimiter == "/")
                    return {{c.code, c.message, std::nullopt}};
                return std::nullopt;
            });
        EXPECT_EQ(ListOnce("a/"), c.document);
        // A delivered failure ends the listing like any result.
        EXPECT_EQ(GetObjectList("bkt", "a/", 5, 6, &HostLog::OnList), 0);
    }
}

TEST_P(ObjectListing, BusyUntilTheDocumentIsDelivered) {
    storage().Put("bkt", "a/x.txt");
    storage().Hold();
    ASSERT_EQ(GetObjectList("bkt", "a/", 1, 2, &HostLog::OnList), 0);
    EXPECT_EQ(GetObjectList("bkt", "a/", 1, 2, &HostLog::OnList), 12);
    storage().StopHolding();
    EXPECT_EQ(Delivered().size(), 1u);
    EXPECT_EQ(GetObjectList("bkt", "a/", 1, 2, &HostLog::OnList), 0);
    EXPECT_EQ(Delivered().size(), 1u);
    EXPECT_EQ(storage().Requests().size(), 2u);
}

TEST_P(ObjectListing, NullCallbackKeepsTheFlagSet) {
    storage().Put("bkt", "a/x.txt");
    ASSERT_EQ(GetObjectList("bkt", "a/", 1, 2, nullptr), 0);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(storage().Requests().size(), 1u);  // the listing was made all the same
    EXPECT_EQ(GetObjectList("bkt", "a/", 1, 2, &HostLog::OnList), 12);
    ASSERT_EQ(ReSetOssWork(), 0);
    EXPECT_EQ(GetObjectList("bkt", "a/", 1, 2, &HostLog::OnList), 0);
}

std::atomic<int> relistAnswer{-100};

// Lists again once from inside its own callback.
void OSSBRIDGE_CALL RelistOnce(int user1, int user2, const char *json) {
    HostLog::OnList(user1, user2, json);
    if (user1 == 1) relistAnswer = GetObjectList("bkt", "a/", 2, user2, &RelistOnce);
}

TEST_P(ObjectListing, HostMayListAgainFromInsideItsCallback) {
    storage().Put("bkt", "a/x.txt", 3);
    relistAnswer = -100;
    ASSERT_EQ(GetObjectList("bkt", "a/", 1, 9, &RelistOnce), 0);
    std::vector<HostEvent> events = Delivered();
    EXPECT_EQ(relistAnswer.load(), 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].user1, 1);
    EXPECT_EQ(events[1].user1, 2);
    EXPECT_EQ(events[0].text, Listed(Object("x.txt", "3", testsupport::kStoredTime, "a/x.txt")));
    EXPECT_EQ(events[1].text, events[0].text);
    ExpectAnswerThread(events);
}

TEST_P(ObjectListing, LogoutInFlightReportsNothingAndFreesTheContext) {
    using Start = int (*)();
    Start starts[] = {
        [] { return GetObjectList("bkt", "a/", 1, 2, &HostLog::OnList); },
        [] { return GetBucketList(1, 2, &HostLog::OnList); },
    };
    for (Start start : starts) {
        Restart();
        storage().Put("bkt", "a/x.txt");
        storage().Hold();
        ASSERT_EQ(start(), 0);
        std::weak_ptr<COssFileOpr> context = CurrentLogin();
        ASSERT_EQ(LogOut_Oss(), 0);
        ASSERT_EQ(Login_Oss("other", "other"), 0);  // a new login hears nothing either
        EXPECT_FALSE(context.expired());            // the request in flight still holds it
        storage().StopHolding();
        EXPECT_TRUE(Delivered().empty());
        EXPECT_TRUE(context.expired());

        // The listing still ended: the new login lists at once.
        CurrentLogin()->UseSdk(session_.sdk());
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(Delivered().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ObjectListing, testsupport::AllAnswerings(),
                         testsupport::AnsweringParamName);

}  // namespace
