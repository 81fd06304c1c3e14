// Fault rules fire on the configured request and in the configured way, and
// their counters and the request log show it.
#include <gtest/gtest.h>

#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

using ossbridge_e2e::FaultRule;

class FaultsTest : public ossbridge_e2e::LocalServiceTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        options.public_read = {"b"};  // its objects are read unsigned here
        // Given on the command line: every DELETE of /locked answers 503.
        options.faults = {
            "method=DELETE,path=/locked,times=0,action=status,status=503,code=ServiceUnavailable"};
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
    Reply Put(const std::string &target, const std::string &resource, const std::string &body) {
        return Send("PUT", Host(), target, body, Signed("PUT", resource, body));
    }
};

TEST_F(FaultsTest, StatusFaultAnswersTheNthMatchingPartOnly) {
    FaultRule rule;
    rule.method = "PUT";
    rule.sub = "partNumber";
    rule.nth = 2;
    rule.status = 500;
    rule.code = "InternalError";
    ASSERT_TRUE(service().AddFault(rule));
    std::vector<int> statuses;
    statuses.push_back(Put("/plain", "/b/plain", "x").status);  // no sub-resource: not counted
    for (int part = 1; part <= 3; ++part) {
        std::string query = "?partNumber=" + std::to_string(part) + "&uploadId=U";
        statuses.push_back(Put("/k" + query, "/b/k" + query, "x").status);
    }
    // Unfaulted parts of an unknown upload are refused by the service itself.
    EXPECT_EQ(statuses, (std::vector<int>{200, 404, 500, 404}));
    auto counts = service().Faults();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1].seen, 3);
    EXPECT_EQ(counts[1].fired, 1);
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].code, "InternalError");
    EXPECT_EQ(requests[2].fault, rule.Text());
    EXPECT_TRUE(requests[1].fault.empty());
}

TEST_F(FaultsTest, CommandLineRuleFiresOnEveryMatch) {
    ASSERT_TRUE(service().PutObject("b", "locked", "v"));
    for (int i = 0; i < 3; ++i) {
        Reply reply = Send("DELETE", Host(), "/locked", "", Signed("DELETE", "/b/locked", ""));
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(Element(reply.body, "Code"), "ServiceUnavailable");
    }
    EXPECT_TRUE(service().GetObject("b", "locked").has_value());
    service().ClearFaults();
    Reply reply = Send("DELETE", Host(), "/locked", "", Signed("DELETE", "/b/locked", ""));
    EXPECT_EQ(reply.status, 204);
    EXPECT_FALSE(service().GetObject("b", "locked").has_value());
}

TEST_F(FaultsTest, DeliveryFaultsBreakTheAnswerAsConfigured) {
    const std::string body(1000, 'z');
    ASSERT_TRUE(service().PutObject("b", "obj", body));
    struct Case {
        FaultRule::Action action;
        int status;  // 0: no complete answer
        bool chunked;
    } cases[] = {{FaultRule::Action::kClose, 0, false},
                 {FaultRule::Action::kTruncate, 0, false},
                 {FaultRule::Action::kChunked, 200, true},
                 {FaultRule::Action::kStall, 200, false}};
    for (const Case &c : cases) {
        service().ClearFaults();
        FaultRule rule;
        rule.method = "GET";
        rule.path = "/obj";
        rule.action = c.action;
        rule.stall_ms = 1;
        ASSERT_TRUE(service().AddFault(rule));
        Reply faulted = Send("GET", Host(), "/obj");
        EXPECT_EQ(faulted.status, c.status) << rule.Text() << " " << faulted.error;
        EXPECT_EQ(faulted.chunked, c.chunked) << rule.Text();
        if (c.status == 200) {
            EXPECT_EQ(faulted.body, body) << rule.Text();
        }
        // The rule is spent: the next read is whole.
        Reply next = Send("GET", Host(), "/obj");
        EXPECT_EQ(next.status, 200) << rule.Text();
        EXPECT_EQ(next.body, body) << rule.Text();
    }
}

TEST_F(FaultsTest, TruncatedAnswerSendsHalfTheBody) {
    ASSERT_TRUE(service().PutObject("b", "half", std::string(100, 'h')));
    FaultRule rule;
    rule.path = "/half";
    rule.action = FaultRule::Action::kTruncate;
    ASSERT_TRUE(service().AddFault(rule));
    std::string answer = SendRaw(Host(), "GET /half HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    size_t head_end = answer.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << answer;
    EXPECT_NE(answer.find("Content-Length: 100"), std::string::npos);
    EXPECT_EQ(answer.substr(head_end + 4), std::string(50, 'h'));
}

TEST_F(FaultsTest, BadRuleIsRefusedByTheControlApi) {
    FaultRule rule;
    rule.nth = 0;
    EXPECT_FALSE(service().AddFault(rule));
    EXPECT_EQ(service().Faults().size(), 1u);
}

}  // namespace
}  // namespace osslocal_test
