#include "http/http_client.h"

#include <cstdio>
#include <fstream>
#include <boost/regex.hpp>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "exchange_support.h"
#include "http/io_pool.h"
#include "support/opened_file.h"
#include "support/environment_setting.h"
#include "support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using httptest::Completion;
using httptest::Exchange;
using httptest::Outcome;
using httptest::RunExchange;
using testsupport::Script;
using testsupport::ScriptedServer;

using httptest::kGet;

using httptest::PlainGet;
using httptest::RunCapturing;

TEST(CHttpClient, DeliversBodiesFramedEachWay) {
    const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *name;
        Script script;
        std::string head;
        std::string body;
    } cases[] = {
        {"length zero",
         {testsupport::ReadRequest(),
          testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
          testsupport::WaitForPeerClose()},
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         ""},
        {"body with the head, connection kept",
         {testsupport::ReadRequest(), testsupport::Send(head200 + "hello"),
          testsupport::WaitForPeerClose()},
         head200,
         "hello"},
        {"head and body apart, then close",
         {testsupport::ReadRequest(), testsupport::Send(head200), testsupport::Pause(20ms),
          testsupport::Send("hello"), testsupport::Close()},
         head200,
         "hello"},
        {"no length: body to the end of the stream",
         {testsupport::ReadRequest(), testsupport::Send("HTTP/1.1 200 OK\r\n\r\nuntil the end"),
          testsupport::Close()},
         "HTTP/1.1 200 OK\r\n\r\n",
         "until the end"},
        {"chunked, decoded",
         {testsupport::ReadRequest(), testsupport::Send(chunkedHead + "5\r\n<Ke"),
          testsupport::Pause(20ms), testsupport::Send("y>\r\n2\r\nab\r\n0\r\n\r\n"),
          testsupport::WaitForPeerClose()},
         chunkedHead,
         "<Key>ab"},
        {"error status with its body", testsupport::Answer(404, "<Error/>"),
         "HTTP/1.1 404 Scripted\r\nContent-Length: 8\r\n\r\n", "<Error/>"},
    };
    for (Case &c : cases) {
        ScriptedServer server;
        server.Push(c.script);
        Outcome outcome = RunExchange(PlainGet(server));
        EXPECT_EQ(outcome.headerText, c.head) << c.name;
        ASSERT_TRUE(outcome.hasBody) << c.name;
        EXPECT_EQ(outcome.body, c.body) << c.name;
        EXPECT_EQ(outcome.length, c.body.size()) << c.name;
        EXPECT_EQ(outcome.terminator, '\0') << c.name;
    }
}

// A server may send interim answers (100 Continue, 102 Processing, 103 Early
// Hints) before the final one, asked for or not; the final one is the answer.
TEST(CHttpClient, InterimAnswersBeforeTheFinalOneAreSkipped) {
    const std::string final200 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string continue100 = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string hints103 = "HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n";
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *name;
        Script script;
        std::string head;
        std::string body;
    } cases[] = {
        {"100 Continue with the final answer",
         {testsupport::ReadRequest(), testsupport::Send(continue100 + final200 + "hello"),
          testsupport::WaitForPeerClose()},
         final200,
         "hello"},
        {"100 Continue, then the final answer apart",
         {testsupport::ReadRequest(), testsupport::Send(continue100), testsupport::Pause(20ms),
          testsupport::Send(final200 + "hello"), testsupport::WaitForPeerClose()},
         final200,
         "hello"},
        {"several in a row, split anywhere",
         {testsupport::ReadRequest(), testsupport::Send(continue100 + "HTTP/1.1 102 Pro"),
          testsupport::Pause(20ms), testsupport::Send("cessing\r\n\r\n" + hints103 + "HTTP/1.1 2"),
          testsupport::Pause(20ms), testsupport::Send("00 OK\r\nContent-Length: 5\r\n\r\nhello"),
          testsupport::WaitForPeerClose()},
         final200,
         "hello"},
        {"before an error status",
         {testsupport::ReadRequest(),
          testsupport::Send(continue100 +
                            "HTTP/1.1 403 Forbidden\r\nContent-Length: 8\r\n\r\n<Error/>"),
          testsupport::WaitForPeerClose()},
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 8\r\n\r\n",
         "<Error/>"},
        {"before a chunked answer",
         {testsupport::ReadRequest(),
          testsupport::Send(hints103 + chunkedHead + "2\r\nok\r\n0\r\n\r\n"),
          testsupport::WaitForPeerClose()},
         chunkedHead,
         "ok"},
        {"before an answer that ends with the connection",
         {testsupport::ReadRequest(), testsupport::Send(continue100 + "HTTP/1.1 200 OK\r\n\r\nall"),
          testsupport::Close()},
         "HTTP/1.1 200 OK\r\n\r\n",
         "all"},
    };
    for (Case &c : cases) {
        ScriptedServer server;
        server.Push(c.script);
        Outcome outcome = RunExchange(PlainGet(server));
        EXPECT_EQ(outcome.headerText, c.head) << c.name;
        ASSERT_TRUE(outcome.hasBody) << c.name;
        EXPECT_EQ(outcome.body, c.body) << c.name;
        EXPECT_EQ(server.Requests().size(), 1u) << c.name;
    }
}

TEST(CHttpClient, SendsTheRequestBytesUnchanged) {
    ScriptedServer server;
    Exchange exchange = PlainGet(server);
    // The body holds a zero byte: nothing may stop at it.
    const char raw[] = "PUT /k HTTP/1.1\r\nContent-Length: 4\r\nHost: test\r\n\r\n\x01\x00\xff\n";
    const std::string request(raw, sizeof raw - 1);
    exchange.request.bytes = request;
    Outcome outcome = RunExchange(std::move(exchange));
    EXPECT_EQ(outcome.headerText.substr(0, 12), "HTTP/1.1 200");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], request);
}

TEST(CHttpClient, FailuresReportTheirStepTagAndOneConsoleLine) {
    struct Case {
        const char *name;
        Script script;
        std::string tag;
    } cases[] = {
        {"closed before the head",
         {testsupport::ReadRequest(), testsupport::Send("HTTP/1.1 200"), testsupport::Close()},
         CHttpClient::kHeadReadError},
        {"closed mid-body",
         {testsupport::ReadRequest(),
          testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf"),
          testsupport::Close()},
         CHttpClient::kContentReadError},
        {"closed mid-chunk",
         {testsupport::ReadRequest(),
          testsupport::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhalf"),
          testsupport::Close()},
         CHttpClient::kContentReadError},
        {"head beyond the size limit",
         {testsupport::ReadRequest(),
          testsupport::Send("HTTP/1.1 200 OK\r\nX: " + std::string(http::kMaxHeadBytes, 'h') +
                            "\r\nContent-Length: 0\r\n\r\n"),
          testsupport::WaitForPeerClose()},
         CHttpClient::kHeadReadError},
        {"interim answer, then close",
         {testsupport::ReadRequest(), testsupport::Send("HTTP/1.1 100 Continue\r\n\r\n"),
          testsupport::Close()},
         CHttpClient::kHeadReadError},
        // Nothing asked for an upgrade: what follows is no HTTP answer.
        {"switching protocols unasked",
         {testsupport::ReadRequest(),
          testsupport::Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n"
                            "Connection: Upgrade\r\n\r\n"),
          testsupport::WaitForPeerClose()},
         CHttpClient::kHeadReadError},
        {"broken chunk framing",
         {testsupport::ReadRequest(),
          testsupport::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nnot hex\r\n"),
          testsupport::WaitForPeerClose()},
         CHttpClient::kContentReadError},
    };
    for (Case &c : cases) {
        ScriptedServer server;
        server.Push(c.script);
        std::string console;
        Outcome outcome = RunCapturing(PlainGet(server), console);
        EXPECT_EQ(outcome.headerText, c.tag) << c.name;
        EXPECT_FALSE(outcome.hasBody) << c.name;
        EXPECT_EQ(outcome.length, 0u) << c.name;
        EXPECT_TRUE(boost::regex_match(console, boost::regex("[a-z.]+:[0-9]+\n")))
            << c.name << ": " << console;
    }
}

TEST(CHttpClient, RefusedConnectionIsConnectErrorWithTheSystemCode) {
    std::string port;
    {
        // A port that was just free and has no listener now.
        ScriptedServer probe;
        port = std::to_string(probe.port());
    }
    Exchange exchange;
    exchange.port = port;
    exchange.request.bytes = kGet;
    std::string console;
    Outcome outcome = RunCapturing(std::move(exchange), console);
    EXPECT_EQ(outcome.headerText, CHttpClient::kConnectError);
    EXPECT_EQ(console, "system:111\n");  // ECONNREFUSED
}

TEST(CHttpClient, UnknownHostIsResolverError) {
    Exchange exchange;
    exchange.host = "no-such-host.invalid";
    exchange.port = "80";
    exchange.request.bytes = kGet;
    std::string console;
    Outcome outcome = RunCapturing(std::move(exchange), console);
    EXPECT_EQ(outcome.headerText, CHttpClient::kResolveError);
    EXPECT_FALSE(outcome.hasBody);
    EXPECT_TRUE(boost::regex_match(console, boost::regex("asio\\.[a-z]+:[0-9-]+\n"))) << console;
}

TEST(CHttpClient, SilentServerFailsTheHeadReadAfterTheLimit) {
    ScriptedServer server;
    server.Push({testsupport::ReadRequest(), testsupport::WaitForPeerClose()});
    Exchange exchange = PlainGet(server);
    exchange.timeLimit = 200ms;
    std::string console;
    Outcome outcome = RunCapturing(std::move(exchange), console);
    EXPECT_EQ(outcome.headerText, CHttpClient::kHeadReadError);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CHttpClient, SlowButMovingBodyIsNotCutOff) {
    // Each pause is under the limit, the whole body takes several limits.
    std::string body(12, 'z');
    ScriptedServer server;
    Script script{testsupport::ReadRequest(),
                  testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n")};
    testsupport::AppendTrickle(script, body, 1, 100ms);
    server.Push(script);
    Exchange exchange = PlainGet(server);
    exchange.timeLimit = 400ms;
    Outcome outcome = RunExchange(std::move(exchange));
    EXPECT_EQ(outcome.headerText, "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n");
    EXPECT_EQ(outcome.body, body);
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

TEST(CHttpClient, StreamsAFileRangeAfterTheHead) {
    const std::string content = Pattern(3 * http::kFileBlockSize + 1000);
    testsupport::ScratchFolder scratch;
    const std::string file = scratch.Write("file", content);
    const std::uint64_t offset = 123, length = 2 * http::kFileBlockSize + 77;
    const std::string head =
        "PUT /k HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";

    ScriptedServer server;
    Exchange exchange = PlainGet(server);
    exchange.request.bytes = head;
    exchange.request.file = testsupport::MeasuredRange(file, offset, length);
    ASSERT_TRUE(exchange.request.file);
    Outcome outcome = RunExchange(std::move(exchange));
    EXPECT_EQ(outcome.headerText.substr(0, 12), "HTTP/1.1 200");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0] == head + content.substr(offset, length));
}

TEST(CHttpClient, FileThatShrankIsNotPaddedWithInventedBytes) {
    testsupport::ScratchFolder scratch;
    const std::string file = scratch.Write("file", Pattern(2 * http::kFileBlockSize));
    ScriptedServer server;
    server.Push({testsupport::WaitForPeerClose()});
    Exchange exchange = PlainGet(server);
    exchange.request.bytes = "PUT /k HTTP/1.1\r\n\r\n";
    exchange.request.file = testsupport::MeasuredRange(file, 0, 0);
    ASSERT_TRUE(exchange.request.file);
    scratch.Write("file", "tiny");
    std::string console;
    Outcome outcome = RunCapturing(std::move(exchange), console);
    EXPECT_EQ(outcome.headerText, CHttpClient::kWriteError);
}

TEST(CHttpClient, PeerThatClosesDuringALargeWriteGivesWriteErrorNotSigpipe) {
    ScriptedServer server;
    server.Push({testsupport::Close()});
    Exchange exchange = PlainGet(server);
    exchange.request.bytes = "PUT /k HTTP/1.1\r\n\r\n" + std::string(32 << 20, 'x');
    std::string console;
    Outcome outcome = RunCapturing(std::move(exchange), console);
    // Reaching this line at all shows the write did not raise SIGPIPE.
    EXPECT_EQ(outcome.headerText, CHttpClient::kWriteError);
}

// A server that refuses a request from its head and closes without reading
// the body: the client's write fails, but the refusal was sent first and is
// the outcome, once, for a body in memory or from a file, plain or TLS.
TEST(CHttpClient, AnswerSentBeforeTheBodyWasReadIsTheOutcome) {
    const httptest::Certificates &certificates = httptest::TestCertificates();
    testsupport::ScratchFolder scratch;
    const std::string file = scratch.Write("file", Pattern(32 << 20));
    const std::string refusal =
        "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 8\r\n\r\n<Error/>";
    const std::string head = "PUT /k HTTP/1.1\r\nContent-Length: 33554432\r\n\r\n";
    struct Case {
        const char *name;
        bool tls;
        bool fromFile;
    } cases[] = {
        {"body in memory", false, false},
        {"body from a file", false, true},
        {"TLS, body in memory", true, false},
        {"TLS, body from a file", true, true},
    };
    for (const Case &c : cases) {
        auto made = c.tls ? std::make_unique<ScriptedServer>(certificates.trusted.server)
                          : std::make_unique<ScriptedServer>();
        ScriptedServer &server = *made;
        server.Push({testsupport::ReadHead(), testsupport::Send(refusal), testsupport::Close()});
        Exchange exchange = PlainGet(server);
        exchange.tls = c.tls;
        exchange.host = c.tls ? "localhost" : "127.0.0.1";
        exchange.request.bytes = head;
        if (c.fromFile) {
            exchange.request.file = testsupport::MeasuredRange(file, 0, 0);
            ASSERT_TRUE(exchange.request.file);
        } else {
            exchange.request.bytes += Pattern(32 << 20);
        }
        std::string console;
        Outcome outcome = RunCapturing(std::move(exchange), console);
        EXPECT_EQ(outcome.headerText, refusal.substr(0, refusal.size() - 8)) << c.name;
        EXPECT_EQ(outcome.body, "<Error/>") << c.name;
        EXPECT_EQ(console, "") << c.name << ": an answer is no failure";
        EXPECT_EQ(server.AcceptedConnections(), 1) << c.name;
        EXPECT_EQ(server.Requests(), std::vector<std::string>{head}) << c.name;
    }
}

TEST(CHttpClient, ParallelExchangesEachGetTheirOwnAnswer) {
    constexpr int kExchanges = 48;
    ScriptedServer server;
    for (int i = 0; i < kExchanges; ++i) server.Push(testsupport::Answer(200, "answer"));
    std::vector<std::shared_ptr<Completion>> completions;
    for (int i = 0; i < kExchanges; ++i) {
        auto completion = std::make_shared<Completion>();
        completions.push_back(completion);
        auto client = std::make_shared<CHttpClient>(
            IoPool::Instance().service(),
            [completion](std::unique_ptr<char[]> body, const std::string &headerText,
                         std::size_t length) {
                Outcome outcome;
                outcome.headerText = headerText;
                if (body) outcome.body.assign(body.get(), length);
                completion->Deliver(std::move(outcome));
            });
        OutgoingRequest request;
        request.bytes = "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
        client->Start(false, "127.0.0.1", std::to_string(server.port()), std::move(request));
    }
    for (auto &completion : completions) EXPECT_EQ(completion->Wait().body, "answer");
    server.WaitForFinishedConnections(kExchanges);
    std::vector<std::string> requests = server.Requests();
    std::sort(requests.begin(), requests.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kExchanges; ++i)
        expected.push_back("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requests, expected);
    for (auto &completion : completions) EXPECT_EQ(completion->calls(), 1);
}

struct TlsCase {
    const char *name;
    const testsupport::TlsFiles &server;
    std::string host;
    bool passes;
};

TEST(CHttpClient, TlsVerifiesTheChainAndTheHostName) {
    const httptest::Certificates &certificates = httptest::TestCertificates();
    const TlsCase cases[] = {
        {"trusted CA, matching name", certificates.trusted.server, "localhost", true},
        {"trusted CA, address in the certificate", certificates.trusted.server, "127.0.0.1", true},
        {"trusted CA, other name", certificates.other.server, "localhost", false},
        {"untrusted CA", certificates.stranger.server, "localhost", false},
    };
    for (const TlsCase &c : cases) {
        ScriptedServer server(c.server);
        server.SetFallback(testsupport::Answer(200, "secret"));
        Exchange exchange;
        exchange.tls = true;
        exchange.host = c.host;
        exchange.port = std::to_string(server.port());
        exchange.request.bytes = kGet;
        std::string console;
        Outcome outcome = RunCapturing(std::move(exchange), console);
        if (c.passes) {
            EXPECT_EQ(outcome.body, "secret") << c.name;
            EXPECT_EQ(server.Requests(), std::vector<std::string>{kGet}) << c.name;
            // The name goes out as SNI; an address literal does not.
            std::string sni = c.host == "localhost" ? "localhost" : "";
            EXPECT_EQ(server.ServerNames(), std::vector<std::string>{sni}) << c.name;
        } else {
            EXPECT_EQ(outcome.headerText, CHttpClient::kHandshakeError) << c.name;
            EXPECT_EQ(console, "") << c.name;
            EXPECT_TRUE(server.Requests().empty()) << c.name;
        }
    }
}

TEST(CHttpClient, LaterExchangesResumeTheSessionButNeverSkipVerificationOfANewServer) {
    const httptest::Certificates &certificates = httptest::TestCertificates();
    ScriptedServer server(certificates.trusted.server);
    server.SetFallback(testsupport::Answer(200, "ok"));
    auto exchangeWith = [](const ScriptedServer &target) {
        Exchange exchange;
        exchange.tls = true;
        exchange.host = "localhost";
        exchange.port = std::to_string(target.port());
        exchange.request.bytes = kGet;
        std::string console;
        return RunCapturing(std::move(exchange), console);
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(exchangeWith(server).body, "ok") << i;
    std::vector<bool> resumed = server.ResumedHandshakes();
    ASSERT_EQ(resumed.size(), 3u);
    // The first handshake is full; the others resume it.
    EXPECT_FALSE(resumed[0]);
    EXPECT_TRUE(resumed[1]);
    EXPECT_TRUE(resumed[2]);

    // A server under the same name that cannot show a trusted certificate
    // is refused, whatever session the client keeps for that name.
    ScriptedServer stranger(certificates.stranger.server);
    stranger.SetFallback(testsupport::Answer(200, "secret"));
    Outcome refused = exchangeWith(stranger);
    EXPECT_EQ(refused.headerText, CHttpClient::kHandshakeError);
    EXPECT_TRUE(stranger.Requests().empty());
}

// Anchors may come from the hashed certificate folder alone; exchanges that
// start together make their first handshakes on one freshly made set of
// settings, each verifying against the same anchors.
TEST(CHttpClient, ParallelFirstHandshakesTrustTheHashedCertificateFolder) {
    constexpr int kExchanges = 16;
    const httptest::Certificates &certificates = httptest::TestCertificates();
    testsupport::ScratchFolder anchors;
    std::string caText = certificates.trusted.folder->Read("ca.pem");
    BIO *bio = BIO_new_mem_buf(caText.data(), static_cast<int>(caText.size()));
    X509 *ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(ca, nullptr);
    char hashName[16];
    std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(ca));
    X509_free(ca);
    anchors.Write(hashName, caText);
    // A trust configuration no exchange used before: new settings.
    testsupport::EnvironmentSetting file("SSL_CERT_FILE", anchors.Path("none.pem"));
    testsupport::EnvironmentSetting folder("SSL_CERT_DIR", anchors.path());

    ScriptedServer server(certificates.trusted.server);
    server.SetFallback(testsupport::Answer(200, "ok"));
    std::vector<std::shared_ptr<Completion>> completions;
    for (int i = 0; i < kExchanges; ++i) {
        auto completion = std::make_shared<Completion>();
        completions.push_back(completion);
        auto client = std::make_shared<CHttpClient>(
            IoPool::Instance().service(),
            [completion](std::unique_ptr<char[]> body, const std::string &headerText,
                         std::size_t length) {
                Outcome outcome;
                outcome.headerText = headerText;
                if (body) outcome.body.assign(body.get(), length);
                completion->Deliver(std::move(outcome));
            });
        OutgoingRequest request;
        request.bytes = kGet;
        client->Start(true, "localhost", std::to_string(server.port()), std::move(request));
    }
    for (auto &completion : completions) EXPECT_EQ(completion->Wait().body, "ok");
    server.WaitForFinishedConnections(kExchanges);
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kExchanges));
    for (auto &completion : completions) EXPECT_EQ(completion->calls(), 1);
}

}  // namespace
