// Kept connections: requests in turn on one connection, the connection id in
// the request log, the idle limit, and the rules that end a connection the
// way a server ends a client's kept one.
#include <gtest/gtest.h>

#include <chrono>

#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

using ossbridge_e2e::FaultRule;
using Clock = std::chrono::steady_clock;

constexpr long kIdleLimitMs = 300;

// One client connection kept open across requests.
class KeptConnection {
public:
    explicit KeptConnection(const std::string &host) : host_(host), socket_(io_) {
        asio::ip::tcp::resolver resolver(io_);
        asio::connect(socket_, resolver.resolve(host, "80"));
    }
    Reply Get(const std::string &target) { return Exchange(socket_, "GET", host_, target, "", {}); }
    // Blocks until the server ends the connection; false when it sends bytes instead.
    bool EndedByServer() {
        char byte;
        beast::error_code ec;
        socket_.read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

private:
    std::string host_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
};

class ConnectionsTest : public ossbridge_e2e::LocalServiceTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        options.public_read = {"b"};  // its objects are read unsigned here
        options.idle_limit_ms = kIdleLimitMs;
        return options;
    }
    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(service().PutObject("b", "obj", "bytes"));
    }
    std::string Host() { return "b." + service().Endpoint(); }
};

TEST_F(ConnectionsTest, KeptConnectionAnswersRequestsInTurnUnderOneId) {
    KeptConnection first(Host());
    for (int i = 0; i < 3; ++i) {
        Reply reply = first.Get("/obj");
        EXPECT_EQ(reply.status, 200) << reply.error;
        EXPECT_EQ(reply.body, "bytes");
        EXPECT_EQ(reply.Header("connection"), "");
    }
    KeptConnection second(Host());
    EXPECT_EQ(second.Get("/obj").status, 200);

    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[0].connection, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].connection, requests[0].connection);
        EXPECT_EQ(requests[i].connection_request, static_cast<unsigned long long>(i + 1));
    }
    EXPECT_NE(requests[3].connection, requests[0].connection);
    EXPECT_EQ(requests[3].connection_request, 1u);
}

TEST_F(ConnectionsTest, KeptConnectionIdleForTheLimitIsClosed) {
    KeptConnection connection(Host());
    // Taken before the request: the server's idle time begins after it.
    Clock::time_point asked = Clock::now();
    ASSERT_EQ(connection.Get("/obj").status, 200);
    EXPECT_TRUE(connection.EndedByServer());
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(kIdleLimitMs));
}

TEST_F(ConnectionsTest, ConnectionRulesEndTheConnectionAfterAWholeAnswer) {
    struct Case {
        const char *name;
        FaultRule::Action action;
        long request;  // 0: the first request already
        long idle_ms;  // kIdleClose
    } cases[] = {
        {"closed after its second request", FaultRule::Action::kCloseAfter, 2, -1},
        {"closed once idle, before the service's own limit", FaultRule::Action::kIdleClose, 0, 50},
    };
    for (const Case &c : cases) {
        service().ClearFaults();
        FaultRule rule;
        rule.times = 0;
        rule.request = c.request;
        rule.action = c.action;
        rule.stall_ms = c.idle_ms;
        ASSERT_TRUE(service().AddFault(rule)) << c.name;
        KeptConnection connection(Host());
        int answers = c.request == 0 ? 1 : static_cast<int>(c.request);
        Clock::time_point asked = Clock::now();
        for (int i = 0; i < answers; ++i) {
            Reply reply = connection.Get("/obj");
            EXPECT_EQ(reply.status, 200) << c.name << " " << reply.error;
            EXPECT_EQ(reply.body, "bytes") << c.name;
            // The answer does not announce the end.
            EXPECT_EQ(reply.Header("connection"), "") << c.name;
        }
        EXPECT_TRUE(connection.EndedByServer()) << c.name;
        if (c.action == FaultRule::Action::kIdleClose) {
            EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(c.idle_ms)) << c.name;
        }
    }
    // Only the request the rule names carries it in the log.
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].fault, "");
    EXPECT_NE(requests[1].fault.find("action=close-after"), std::string::npos) << requests[1].fault;
    EXPECT_NE(requests[2].fault.find("action=idle-close"), std::string::npos) << requests[2].fault;
}

}  // namespace
}  // namespace osslocal_test
