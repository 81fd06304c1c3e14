// Listings through the exports against the local storage service.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "ossbridge.h"
#include "support/host_log.h"
#include "support/logged_in_test.h"

namespace {

using ossbridge_e2e::FaultRule;
using ossbridge_e2e::LoggedRequest;
using ossbridge_e2e::ServiceOptions;
using testsupport::HostEvent;
using testsupport::HostLog;

const std::string kDomain = OSSBRIDGE_DEFAULT_ENDPOINT;
const char kConnectionError[] = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";  // 连接错误

// The service stamps objects when they are stored; the document must carry
// that text unchanged, so every "time" is checked for the service's form and
// then replaced by T for an exact comparison of the rest.
std::string WithTimesAsT(const std::string &document) {
    static const boost::regex time("\"time\":\"([^\"]*)\"");
    static const boost::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3})?Z");
    std::string out;
    boost::sregex_iterator end;
    std::string::const_iterator last = document.begin();
    for (boost::sregex_iterator at(document.begin(), document.end(), time); at != end; ++at) {
        EXPECT_TRUE(boost::regex_match((*at)[1].str(), stamp)) << (*at)[1].str();
        out.append(last, (*at)[0].first);
        out += "\"time\":\"T\"";
        last = (*at)[0].second;
    }
    out.append(last, document.end());
    return out;
}

std::string Folder(const std::string &name) { return "{\"filename\":\"" + name + "\"}"; }

std::string Object(const std::string &name, const std::string &size, const std::string &path) {
    return "{\"filename\":\"" + name + "\",\"filesize\":\"" + size +
           "\",\"time\":\"T\",\"url\":\"http://lst." + kDomain + "/" + path + "\"}";
}

std::string Listed(const std::string &entries) {
    return "{\"data\":[" + entries + "],\"errorcode\":0,\"type\":\"objectlist\"}\n";
}

class ListingE2e : public ossbridge_e2e::LoggedInTest {
protected:
    // Lists `prefix` of bucket lst; the one document delivered.
    std::string ListOnce(const std::string &prefix) {
        EXPECT_EQ(GetObjectList("lst", prefix.c_str(), 5, 6, &HostLog::OnList), 0);
        EXPECT_TRUE(WaitQuiet());
        std::vector<HostEvent> events = HostLog::Events();
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) return "";
        EXPECT_EQ(events[0].user1, 5);
        EXPECT_EQ(events[0].user2, 6);
        return events[0].text;
    }

    std::string BucketListing() {
        EXPECT_EQ(GetBucketList(7, 8, &HostLog::OnList), 0);
        EXPECT_TRUE(WaitQuiet());
        std::vector<HostEvent> events = HostLog::Events();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? "" : events[0].text;
    }

    std::vector<LoggedRequest> Listings() {
        std::vector<LoggedRequest> found;
        for (const LoggedRequest &request : service().Requests()) {
            if (request.method == "GET" && request.bucket == "lst") found.push_back(request);
        }
        return found;
    }
};

class TwoBuckets : public ListingE2e {
protected:
    ServiceOptions Options() const override {
        ServiceOptions options;
        options.buckets = {"alpha", "lst"};
        return options;
    }
};

class NoBucket : public ListingE2e {
protected:
    ServiceOptions Options() const override { return ServiceOptions(); }
};

class WrongKey : public ListingE2e {
protected:
    std::string KeyId() const override { return "unknown-id"; }
};

TEST_F(TwoBuckets, BucketListingNamesBoth) {
    EXPECT_EQ(BucketListing(),
              "{\"data\":[{\"bucket\":\"alpha\"},{\"bucket\":\"lst\"}],\"errorcode\":0,"
              "\"type\":\"bucketlist\"}\n");
}

TEST_F(NoBucket, BucketListingHasNullData) {
    EXPECT_EQ(BucketListing(), "{\"data\":null,\"errorcode\":0,\"type\":\"bucketlist\"}\n");
}

TEST_F(WrongKey, RefusedBucketListingIsErrorNine) {
    EXPECT_EQ(BucketListing(), "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
    std::vector<LoggedRequest> requests = service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 403);
}

TEST_F(ListingE2e, FoldersThenObjectsWithTheMarkerSkipped) {
    ASSERT_TRUE(service().PutObject("lst", "a/", ""));
    ASSERT_TRUE(service().PutObject("lst", "a/b/x.txt", "x"));
    ASSERT_TRUE(service().PutObject("lst", "a/c.txt", "twelve bytes"));
    ASSERT_TRUE(service().PutObject("lst", "a/c/y/z.txt", "z"));
    ASSERT_TRUE(service().PutObject("lst", "a/empty.txt", ""));
    ASSERT_TRUE(service().PutObject("lst", "top.txt", "t"));

    EXPECT_EQ(WithTimesAsT(ListOnce("a/")),
              Listed(Folder("b/") + "," + Folder("c/") + "," + Object("c.txt", "12", "a/c.txt") +
                     "," + Object("empty.txt", "0", "a/empty.txt")));
}

TEST_F(ListingE2e, PrefixWithoutSlashListsWhatLiesBesideIt) {
    ASSERT_TRUE(service().PutObject("lst", "a/x.txt", "x"));
    ASSERT_TRUE(service().PutObject("lst", "ab.txt", "ab"));
    ASSERT_TRUE(service().PutObject("lst", "b.txt", "b"));
    EXPECT_EQ(WithTimesAsT(ListOnce("a")),
              Listed(Folder("a/") + "," + Object("ab.txt", "2", "ab.txt")));
}

TEST_F(ListingE2e, TwoHundredFiftyObjectsTakeThreePages) {
    std::string entries;
    for (int i = 0; i < 250; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%03d", i);
        ASSERT_TRUE(service().PutObject("lst", std::string("many/") + name, "v"));
        if (i) entries += ",";
        entries += Object(name, "1", std::string("many/") + name);
    }
    service().ClearRequests();
    EXPECT_EQ(WithTimesAsT(ListOnce("many/")), Listed(entries));
    EXPECT_EQ(Listings().size(), 3u);
}

TEST_F(ListingE2e, QuotesAndGbkNames) {
    ASSERT_TRUE(service().PutObject("lst", "q/say \"hi\".txt", "1"));
    // 中文/文件.txt: UTF-8 at the service, GBK in the document.
    ASSERT_TRUE(
        service().PutObject("lst", "q/\xe4\xb8\xad\xe6\x96\x87/\xe6\x96\x87\xe4\xbb\xb6.txt", "1"));
    ASSERT_TRUE(service().PutObject("lst", "q/\xe6\x96\x87\xe4\xbb\xb6.txt", "22"));
    EXPECT_EQ(WithTimesAsT(ListOnce("q/")),
              Listed(Folder("\xd6\xd0\xce\xc4/") + "," +
                     Object("say \\\"hi\\\".txt", "1", "q/say \\\"hi\\\".txt") + "," +
                     Object("\xce\xc4\xbc\xfe.txt", "2", "q/\xce\xc4\xbc\xfe.txt")));
    HostLog::Clear();
    EXPECT_EQ(
        WithTimesAsT(ListOnce("q/\xd6\xd0\xce\xc4/")),
        Listed(Object("\xce\xc4\xbc\xfe.txt", "1", "q/\xd6\xd0\xce\xc4/\xce\xc4\xbc\xfe.txt")));
}

TEST_F(ListingE2e, RefusalPassesTheServiceText) {
    FaultRule rule;
    rule.method = "GET";
    rule.path = "/";
    rule.status = 403;
    rule.code = "AccessDenied";
    ASSERT_TRUE(service().AddFault(rule));
    std::string document = ListOnce("a/");
    const std::string head = "{\"errorcode\":403,\"errorinfo\":\"";
    const std::string tail = "\",\"type\":\"objectlist\"}\n";
    ASSERT_GT(document.size(), head.size() + tail.size());
    EXPECT_EQ(document.substr(0, head.size()), head);
    EXPECT_EQ(document.substr(document.size() - tail.size()), tail);
    EXPECT_NE(document.find("<Code>AccessDenied</Code>"), std::string::npos) << document;
}

TEST_F(ListingE2e, DroppedConnectionIsConnectionError) {
    FaultRule rule;
    rule.method = "GET";
    rule.path = "/";
    rule.action = FaultRule::Action::kClose;
    ASSERT_TRUE(service().AddFault(rule));
    EXPECT_EQ(ListOnce("a/"), std::string("{\"errorcode\":-1,\"errorinfo\":\"") + kConnectionError +
                                  "\",\"type\":\"objectlist\"}\n");
}

std::atomic<int> relistAnswer{-100};

void OSSBRIDGE_CALL RelistOnce(int user1, int user2, const char *json) {
    if (user1 == 1) relistAnswer = GetObjectList("lst", "a/", 2, user2, &RelistOnce);
    HostLog::OnList(user1, user2, json);
}

TEST_F(ListingE2e, HostListsAgainFromInsideItsCallback) {
    ASSERT_TRUE(service().PutObject("lst", "a/x.txt", "x"));
    relistAnswer = -100;
    ASSERT_EQ(GetObjectList("lst", "a/", 1, 9, &RelistOnce), 0);
    ASSERT_TRUE(WaitQuiet());
    std::vector<HostEvent> events = HostLog::Events();
    EXPECT_EQ(relistAnswer.load(), 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, events[1].text);
    EXPECT_EQ(WithTimesAsT(events[0].text), Listed(Object("x.txt", "1", "a/x.txt")));
    EXPECT_EQ(Listings().size(), 2u);
}

}  // namespace
