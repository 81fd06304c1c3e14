// Hostile peers against the HTTP front and its exchange: each request ends
// with the one failure report of a request without a usable response
// ({"responeCode": "-1"}, no body), within the hang bound, and without the
// process keeping what the peer sends.
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hostile/hostile_server.h"
#include "hostile/outcome.h"
#include "http/constants.h"
#include "http/http.h"
#include "http/io_pool.h"
#include "support/test_fronts.h"

namespace hostile {
namespace {

struct Result {
    bool completed = false;
    int calls = 0;
    HeaderMap headers;
    bool body = false;
    std::size_t length = 0;
    std::uint64_t peakGrowth = 0;
};

Result Get(const std::string &address) {
    Result result;
    auto completion = std::make_shared<Completion>();
    auto headers = std::make_shared<HeaderMap>();
    auto body = std::make_shared<bool>(false);
    auto length = std::make_shared<std::size_t>(0);
    PeakGrowth growth;
    {
        TestHttp front("hostile-id", "hostile-secret");
        front.Get(address, [=](const HeaderMap &h, std::unique_ptr<char[]> b, std::size_t n) {
            *headers = h;
            *body = b != nullptr;
            *length = n;
            completion->Done();
        });
        result.completed = completion->Wait();
    }
    result.peakGrowth = growth.Bytes();
    // Once the pool is idle no report is still to come.
    EXPECT_TRUE(IoPool::Instance().WaitIdle(kHangBound));
    result.calls = completion->Calls();
    result.headers = *headers;
    result.body = *body;
    result.length = *length;
    return result;
}

std::string Repeat(const std::string &piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

struct HostileCase {
    const char *name;
    const char *scheme;
    HostileServer::Behaviour behaviour;
};
void PrintTo(const HostileCase &c, std::ostream *out) { *out << c.name; }

const std::string kFillerLines = Repeat("X-Filler: " + std::string(80, 'a') + "\r\n", 512);
const std::string kChunk = "1000\r\n" + std::string(0x1000, 'c') + "\r\n";
const std::string kBlock(64 * 1024, 'b');
const std::string kInterimAnswers = Repeat("HTTP/1.1 100 Continue\r\n\r\n", 2048);

const HostileCase kCases[] = {
    {"HeadOfMegabytesWithoutBlankLine", "http",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\n", [] { return kFillerLines; }, kOffered);
     }},
    {"HeadOfOneEndlessLine", "http",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\nX: ", [] { return kBlock; }, kOffered);
     }},
    {"EndlessChunkedBody", "http",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", [] { return kChunk; },
             kOffered);
     }},
    {"BodyToTheEndThatNeverEnds", "http",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\n\r\n", [] { return kBlock; }, kOffered);
     }},
    {"ContentLengthOfATerabyteSentInFull", "http",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n", [] { return kBlock; },
             kOffered);
     }},
    {"ContentLengthFarAboveWhatIsSentThenClose", "http",
     [](Connection &c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nshort");
     }},
    {"ContentLengthFarAboveWhatIsSentThenSilence", "http",
     [](Connection &c) {
         if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\nshort")) c.Stall();
     }},
    {"InterimAnswersWithoutEnd", "http",
     [](Connection &c) {
         SendEndless(
             c, "", [] { return kInterimAnswers; }, kOffered);
     }},
    {"SwitchingProtocolsUnaskedThenEndlessBytes", "http",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n",
             [] { return kBlock; }, kOffered);
     }},
    {"TlsServerStallsMidHandshake", "https",
     [](Connection &c) {
         // The start of a handshake record, then nothing.
         if (c.Send(std::string("\x16\x03\x03\x00\x7a\x02\x00", 7))) c.Stall();
     }},
};

class TransportHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(TransportHostile, EndsWithTheFailureReportWithinBounds) {
    HostileServer server(GetParam().behaviour, kMemoryBound);
    ASSERT_NE(server.port(), 0);
    Result result = Get(server.Origin(GetParam().scheme) + "/bucket/key");
    ASSERT_TRUE(result.completed) << "no report within the hang bound";
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.headers, (HeaderMap{{"responeCode", "-1"}}));
    EXPECT_FALSE(result.body);
    EXPECT_EQ(result.length, 0u);
    EXPECT_FALSE(server.MemoryExceeded());
    EXPECT_LT(result.peakGrowth, kMemoryBound);
    // The exchange stopped reading: the peer could not push what it offered.
    EXPECT_LT(server.BytesSent(), kOffered / 4);
}

INSTANTIATE_TEST_SUITE_P(Peers, TransportHostile, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The same peers after a first, proper answer on the connection: a kept
// connection is held to the same bounds, and a failure that began with the
// peer's bytes is not sent again. (Plain peers only: none here completes a
// TLS handshake.)
class TransportHostileKept : public ::testing::TestWithParam<HostileCase> {};

std::vector<HostileCase> PlainCases() {
    std::vector<HostileCase> plain;
    for (const HostileCase &c : kCases) {
        if (std::string(c.scheme) == "http") plain.push_back(c);
    }
    return plain;
}

TEST_P(TransportHostileKept, OnAKeptConnectionEndsTheSameWay) {
    HostileServer::Behaviour hostile = GetParam().behaviour;
    auto secondOnSameConnection = std::make_shared<std::atomic<bool>>(false);
    HostileServer server(
        [hostile, secondOnSameConnection](Connection &c) {
            if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") || !c.ReadHead()) return;
            *secondOnSameConnection = true;
            hostile(c);
        },
        kMemoryBound);
    ASSERT_NE(server.port(), 0);
    Result first = Get(server.Origin() + "/bucket/key");
    ASSERT_TRUE(first.completed);
    EXPECT_EQ(first.headers["responeCode"], "200");
    Result result = Get(server.Origin() + "/bucket/key");
    ASSERT_TRUE(result.completed) << "no report within the hang bound";
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(*secondOnSameConnection);
    EXPECT_EQ(result.headers, (HeaderMap{{"responeCode", "-1"}}));
    EXPECT_FALSE(result.body);
    EXPECT_FALSE(server.MemoryExceeded());
    EXPECT_LT(result.peakGrowth, kMemoryBound);
    EXPECT_LT(server.BytesSent(), kOffered / 4);
}

INSTANTIATE_TEST_SUITE_P(Peers, TransportHostileKept, ::testing::ValuesIn(PlainCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The bounds refuse only hostile answers: a head and a body just inside
// them still arrive whole.
TEST(TransportHostileLimits, HeadAndBodyJustInsideTheLimitsArrive) {
    const std::size_t headFill = http::kMaxHeadBytes - 200;
    const std::size_t bodySize = http::kMaxResponseBody;
    HostileServer server([&](Connection &c) {
        std::string head = "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(headFill, 'h') +
                           "\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
        c.Send(head + std::string(bodySize, 'b'));
    });
    ASSERT_NE(server.port(), 0);
    Result result = Get(server.Origin() + "/bucket/key");
    ASSERT_TRUE(result.completed);
    EXPECT_EQ(result.headers["responeCode"], "200");
    EXPECT_EQ(result.headers["Filler"].size(), headFill);
    EXPECT_TRUE(result.body);
    EXPECT_EQ(result.length, bodySize);
}

// A head just inside the limit whose lines give the header pattern the most
// starts and no line end until the last: read, within the bound, as one
// response.
TEST(TransportHostileLimits, HeadMadeToBacktrackIsReadWithinTheBound) {
    const std::string filler = Repeat("a: ", (http::kMaxHeadBytes - 100) / 3);
    HostileServer server([&](Connection &c) {
        c.Send("HTTP/1.1 200 OK\r\n" + filler + "\r\nContent-Length: 2\r\n\r\nok");
    });
    ASSERT_NE(server.port(), 0);
    Result result = Get(server.Origin() + "/bucket/key");
    ASSERT_TRUE(result.completed);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.headers["responeCode"], "200");
    EXPECT_EQ(result.headers["Length"], "2");
    EXPECT_EQ(result.length, 2u);
}

}  // namespace
}  // namespace hostile
