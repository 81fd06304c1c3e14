// Exchanges over kept connections: when a connection is reused, when it is
// not, and the one resend of a request whose kept connection the server had
// closed, for requests the server cannot have acted on or that may be
// repeated.
#include <cstdlib>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "exchange_support.h"
#include "support/environment_setting.h"
#include "support/opened_file.h"
#include "support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using httptest::Exchange;
using httptest::Outcome;
using httptest::PlainGet;
using httptest::RunCapturing;
using httptest::RunExchange;
using testsupport::Script;
using testsupport::ScriptedServer;
namespace ts = testsupport;

std::shared_ptr<ConnectionPool> MakePool() {
    return std::make_shared<ConnectionPool>(
        IoPool::Instance().service(),
        ConnectionPool::Limits{4, 8, std::chrono::milliseconds(60000)});
}

std::string LengthAnswer(const std::string &body, const std::string &headerLines = "") {
    return "HTTP/1.1 200 OK\r\n" + headerLines + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A first connection that answers `times` requests with `answer`, and every
// later connection answering "fresh connection".
ScriptedServer &Serving(ScriptedServer &server, const std::string &answer, int times) {
    Script script;
    for (int i = 0; i < times; ++i) {
        script.push_back(ts::ReadRequest());
        script.push_back(ts::Send(answer));
    }
    server.Push(script);
    server.SetFallback(ts::Answer(200, "fresh connection"));
    return server;
}

Exchange GetWith(const ScriptedServer &server, const std::shared_ptr<ConnectionPool> &pool) {
    Exchange exchange = PlainGet(server);
    exchange.connections = pool;
    return exchange;
}

TEST(ConnectionReuse, SequentialRequestsShareOneConnectionForEveryFramedAnswer) {
    struct Case {
        const char *name;
        std::string answer;
        std::string body;
    } cases[] = {
        {"length", LengthAnswer("hello"), "hello"},
        {"length zero", LengthAnswer(""), ""},
        {"keep-alive named", LengthAnswer("k", "Connection: keep-alive\r\n"), "k"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "abc"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", ""},
        {"error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\n<Error/>", "<Error/>"},
        {"after interim answers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n" + LengthAnswer("final"),
         "final"},
    };
    constexpr int kRequests = 5;
    for (const Case &c : cases) {
        ScriptedServer server;
        Serving(server, c.answer, kRequests);
        auto pool = MakePool();
        for (int i = 0; i < kRequests; ++i) {
            Outcome outcome = RunExchange(GetWith(server, pool));
            EXPECT_EQ(outcome.body, c.body) << c.name << ", request " << i;
            // Handed back before the completion, so the next request finds it.
            EXPECT_EQ(pool->IdleCount(), 1u) << c.name << ", request " << i;
        }
        EXPECT_EQ(server.AcceptedConnections(), 1) << c.name;
        EXPECT_EQ(server.Requests(), std::vector<std::string>(kRequests, httptest::kGet)) << c.name;
    }
}

TEST(ConnectionReuse, AnswerThatDoesNotLeaveTheConnectionAtItsEndIsNotReused) {
    struct Case {
        const char *name;
        Script first;
    } cases[] = {
        {"Connection: close",
         {ts::ReadRequest(), ts::Send(LengthAnswer("one", "Connection: close\r\n")),
          ts::ReadRequest(), ts::Send(LengthAnswer("reused"))}},
        {"close among other tokens, any case",
         {ts::ReadRequest(), ts::Send(LengthAnswer("one", "connection: Keep-Alive, CLOSE\r\n")),
          ts::ReadRequest(), ts::Send(LengthAnswer("reused"))}},
        {"HTTP/1.0",
         {ts::ReadRequest(), ts::Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none"),
          ts::ReadRequest(), ts::Send(LengthAnswer("reused"))}},
        {"HTTP/1.0 naming keep-alive",
         {ts::ReadRequest(),
          ts::Send("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\none"),
          ts::ReadRequest(), ts::Send(LengthAnswer("reused"))}},
        {"body read to the end of the stream",
         {ts::ReadRequest(), ts::Send("HTTP/1.1 200 OK\r\n\r\none"), ts::Close()}},
        {"bytes beyond the body",
         {ts::ReadRequest(), ts::Send(LengthAnswer("one") + "HTTP/1.1 200 OK\r\n"),
          ts::ReadRequest(), ts::Send(LengthAnswer("reused"))}},
    };
    for (const Case &c : cases) {
        ScriptedServer server;
        server.Push(c.first);
        server.SetFallback(ts::Answer(200, "fresh connection"));
        auto pool = MakePool();
        RunExchange(GetWith(server, pool));
        Outcome second = RunExchange(GetWith(server, pool));
        EXPECT_EQ(second.body, "fresh connection") << c.name;
        EXPECT_EQ(server.AcceptedConnections(), 2) << c.name;
        EXPECT_EQ(server.Requests().size(), 2u) << c.name;
    }
}

TEST(ConnectionReuse, RequestOnAKeptConnectionTheServerEndedGoesOnceMoreOnANewOne) {
    const httptest::Certificates &certificates = httptest::TestCertificates();
    struct Case {
        const char *name;
        bool tls;
        bool closedBeforeTheRequest;
    } cases[] = {
        {"closed while idle", false, true},
        {"closed once the request was read", false, false},
        {"TLS, closed while idle", true, true},
        {"TLS, closed once the request was read", true, false},
    };
    for (const Case &c : cases) {
        auto made = c.tls ? std::make_unique<ScriptedServer>(certificates.trusted.server)
                          : std::make_unique<ScriptedServer>();
        ScriptedServer &server = *made;
        Script first{ts::ReadRequest(), ts::Send(LengthAnswer("first"))};
        if (!c.closedBeforeTheRequest) first.push_back(ts::ReadRequest());
        first.push_back(ts::Close());
        server.Push(first);
        server.SetFallback(ts::Answer(200, "second"));
        auto pool = MakePool();
        Exchange exchange = GetWith(server, pool);
        exchange.tls = c.tls;
        exchange.host = c.tls ? "localhost" : "127.0.0.1";
        EXPECT_EQ(RunExchange(std::move(exchange)).body, "first") << c.name;
        if (c.closedBeforeTheRequest) server.WaitForFinishedConnections(1);

        exchange = GetWith(server, pool);
        exchange.tls = c.tls;
        exchange.host = c.tls ? "localhost" : "127.0.0.1";
        std::string console;
        Outcome outcome = RunCapturing(std::move(exchange), console);
        EXPECT_EQ(outcome.body, "second") << c.name;
        EXPECT_EQ(console, "") << c.name << ": the resend is no failure";
        EXPECT_EQ(server.AcceptedConnections(), 2) << c.name;
        std::size_t reads = c.closedBeforeTheRequest ? 2 : 3;
        EXPECT_EQ(server.Requests(), std::vector<std::string>(reads, httptest::kGet)) << c.name;
    }
}

TEST(ConnectionReuse, ResentFileBodyGoesWholeFromItsStart) {
    std::string content(3 * http::kFileBlockSize + 5, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13 + i / 977);
    testsupport::ScratchFolder scratch;
    const std::string path = scratch.Write("body.bin", content);
    const std::string head =
        "PUT /k HTTP/1.1\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n";

    ScriptedServer server;
    server.Push(
        {ts::ReadRequest(), ts::Send(LengthAnswer("first")), ts::DiscardRequest(), ts::Close()});
    server.SetFallback(ts::Answer(200, "stored"));
    auto pool = MakePool();
    RunExchange(GetWith(server, pool));
    Exchange put = GetWith(server, pool);
    put.request.bytes = head;
    put.request.file = testsupport::MeasuredRange(path, 0, 0);
    ASSERT_TRUE(put.request.file);
    EXPECT_EQ(RunExchange(std::move(put)).body, "stored");
    EXPECT_EQ(server.AcceptedConnections(), 2);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Requests()[1] == head + content);
}

// A request read whole and then dropped unanswered may have been acted on:
// only an idempotent method goes again. One that could not be written whole
// cannot have been, whatever its method.
TEST(ConnectionReuse, DroppedRequestGoesAgainOnlyWhenRepeatingItIsHarmless) {
    const std::string largeBody(32 << 20, 'b');
    struct Case {
        const char *name;
        std::string request;
        Script dropping;  // what the kept connection does with it
        bool resent;
    } cases[] = {
        {"GET read whole", "GET /k HTTP/1.1\r\n\r\n", {ts::ReadRequest(), ts::Close()}, true},
        {"PUT read whole",
         "PUT /k HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody",
         {ts::ReadRequest(), ts::Close()},
         true},
        {"DELETE read whole", "DELETE /k HTTP/1.1\r\n\r\n", {ts::ReadRequest(), ts::Close()}, true},
        {"HEAD read whole", "HEAD /k HTTP/1.1\r\n\r\n", {ts::ReadRequest(), ts::Close()}, true},
        {"POST read whole",
         "POST /k?uploads HTTP/1.1\r\n\r\n",
         {ts::ReadRequest(), ts::Close()},
         false},
        {"POST with a body read whole",
         "POST /k?delete HTTP/1.1\r\nContent-Length: 6\r\n\r\n<Keys>",
         {ts::ReadRequest(), ts::Close()},
         false},
        {"POST whose body the server never read",
         "POST /k?uploadId=1 HTTP/1.1\r\nContent-Length: " + std::to_string(largeBody.size()) +
             "\r\n\r\n" + largeBody,
         {ts::ReadHead(), ts::Close()},
         true},
    };
    for (const Case &c : cases) {
        ScriptedServer server;
        Script first{ts::ReadRequest(), ts::Send(LengthAnswer("first"))};
        first.insert(first.end(), c.dropping.begin(), c.dropping.end());
        server.Push(first);
        server.SetFallback(ts::Answer(200, "resent"));
        auto pool = MakePool();
        EXPECT_EQ(RunExchange(GetWith(server, pool)).body, "first") << c.name;
        Exchange exchange = GetWith(server, pool);
        exchange.request.bytes = c.request;
        std::string console;
        Outcome outcome = RunCapturing(std::move(exchange), console);
        std::vector<std::string> requests = server.Requests();
        if (c.resent) {
            EXPECT_EQ(outcome.body, "resent") << c.name;
            EXPECT_EQ(server.AcceptedConnections(), 2) << c.name;
            ASSERT_EQ(requests.size(), 3u) << c.name;
            EXPECT_TRUE(requests[2] == c.request) << c.name;
        } else {
            EXPECT_EQ(outcome.headerText, CHttpClient::kHeadReadError) << c.name;
            EXPECT_FALSE(outcome.hasBody) << c.name;
            EXPECT_TRUE(boost::regex_match(console, boost::regex("[a-z.]+:[0-9]+\n")))
                << c.name << ": " << console;
            EXPECT_EQ(server.AcceptedConnections(), 1) << c.name;
            EXPECT_EQ(requests.size(), 2u) << c.name;
        }
    }
}

// A refusal sent before the server read the body, on a kept connection: the
// refusal is the outcome, and the request is not sent again.
TEST(ConnectionReuse, AnswerSentBeforeTheBodyWasReadIsNotFollowedByAResend) {
    const std::string body(32 << 20, 'b');
    const std::string refusal =
        "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 8\r\n\r\n<Error/>";
    for (const char *method : {"PUT", "POST"}) {
        ScriptedServer server;
        server.Push({ts::ReadRequest(), ts::Send(LengthAnswer("first")), ts::ReadHead(),
                     ts::Send(refusal), ts::Close()});
        server.SetFallback({ts::ReadHead(), ts::Send(refusal), ts::Close()});
        auto pool = MakePool();
        EXPECT_EQ(RunExchange(GetWith(server, pool)).body, "first") << method;
        Exchange put = GetWith(server, pool);
        put.request.bytes = std::string(method) +
                            " /k HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body;
        Outcome outcome = RunExchange(std::move(put));
        EXPECT_EQ(outcome.headerText.substr(0, 13), "HTTP/1.1 403 ") << method;
        EXPECT_EQ(outcome.body, "<Error/>") << method;
        EXPECT_EQ(server.AcceptedConnections(), 1) << method;
        EXPECT_EQ(server.Requests().size(), 2u) << method;
        EXPECT_EQ(pool->IdleCount(), 0u) << method;
    }
}

TEST(ConnectionReuse, NoResendOnceTheAnswerBeganOrOnAFreshConnectionOrAfterSilence) {
    struct Case {
        const char *name;
        bool reused;  // a first exchange leaves the connection kept
        Script rest;  // what the connection does with the request in question
        std::string tag;
    } cases[] = {
        {"part of the head, then close",
         true,
         {ts::ReadRequest(), ts::Send("HTTP/1.1 200 OK\r\nContent-"), ts::Close()},
         CHttpClient::kHeadReadError},
        {"part of the body, then close",
         true,
         {ts::ReadRequest(), ts::Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf"),
          ts::Close()},
         CHttpClient::kContentReadError},
        {"interim answer, then close",
         true,
         {ts::ReadRequest(), ts::Send("HTTP/1.1 100 Continue\r\n\r\n"), ts::Close()},
         CHttpClient::kHeadReadError},
        {"silence until the time limit",
         true,
         {ts::ReadRequest(), ts::WaitForPeerClose()},
         CHttpClient::kHeadReadError},
        {"fresh connection closed unanswered",
         false,
         {ts::ReadRequest(), ts::Close()},
         CHttpClient::kHeadReadError},
    };
    for (const Case &c : cases) {
        ScriptedServer server;
        Script script;
        if (c.reused) script = {ts::ReadRequest(), ts::Send(LengthAnswer("first"))};
        script.insert(script.end(), c.rest.begin(), c.rest.end());
        server.Push(script);
        server.SetFallback(ts::Answer(200, "resent"));
        auto pool = MakePool();
        if (c.reused) RunExchange(GetWith(server, pool));
        Exchange exchange = GetWith(server, pool);
        exchange.timeLimit = 300ms;
        std::string console;
        Outcome outcome = RunCapturing(std::move(exchange), console);
        EXPECT_EQ(outcome.headerText, c.tag) << c.name;
        EXPECT_FALSE(outcome.hasBody) << c.name;
        EXPECT_TRUE(boost::regex_match(console, boost::regex("[a-z.]+:[0-9]+\n")))
            << c.name << ": " << console;
        EXPECT_EQ(server.AcceptedConnections(), 1) << c.name;
        EXPECT_EQ(pool->IdleCount(), 0u) << c.name;
    }
}

TEST(ConnectionReuse, KeptTlsConnectionServesOnlyItsNameAndTheTrustThatVerifiedIt) {
    const httptest::Certificates &certificates = httptest::TestCertificates();
    ScriptedServer server(certificates.trusted.server);
    Serving(server, LengthAnswer("kept"), 3);
    auto pool = MakePool();
    auto get = [&](const std::string &host) {
        Exchange exchange = GetWith(server, pool);
        exchange.tls = true;
        exchange.host = host;
        std::string console;
        return RunCapturing(std::move(exchange), console);
    };
    EXPECT_EQ(get("localhost").body, "kept");
    EXPECT_EQ(get("localhost").body, "kept");
    EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});

    // Another name for the same port verifies on its own connection.
    EXPECT_EQ(get("127.0.0.1").body, "fresh connection");
    EXPECT_EQ(server.AcceptedConnections(), 2);

    // Once the trust store no longer holds the server's CA, its kept
    // connections are not offered: the new handshake refuses the server.
    ASSERT_NE(std::getenv("SSL_CERT_FILE"), nullptr);
    Outcome refused;
    {
        testsupport::EnvironmentSetting stranger("SSL_CERT_FILE", certificates.stranger.caFile);
        refused = get("localhost");
    }
    EXPECT_EQ(refused.headerText, CHttpClient::kHandshakeError);
    EXPECT_EQ(server.AcceptedConnections(), 3);
    EXPECT_EQ(server.Requests().size(), 3u);
}

}  // namespace
