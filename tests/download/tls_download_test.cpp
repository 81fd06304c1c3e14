// Downloads of https addresses: verified TLS with the trust of every other
// exchange, the same host-visible steps as over plain HTTP, and the same
// time limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/one_block_loop.h"
#include "http/exchange_support.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"

namespace {

using testsupport::HostLog;
using testsupport::ScriptedServer;
using testsupport::Send;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 5 + i / 257) & 0xff);
    return bytes;
}

class TlsDownload : public ::testing::Test {
protected:
    void SetUp() override {
        certificates_ = &httptest::TestCertificates();
        HostLog::Clear();
        target_ = scratch_.Path("object.bin");
    }

    int Download(const std::string &url, int limitMs = download::kReceiveLimitMs) {
        download::DownloadLimits limits;
        limits.receiveLimitMs = limitMs;
        return download::DownloadWithLimits(url.c_str(), target_.c_str(), 11, 22,
                                            &HostLog::OnDownload, limits);
    }

    std::string Target() const {
        std::ifstream in(target_, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    bool TargetExists() const { return ::access(target_.c_str(), F_OK) == 0; }

    const httptest::Certificates *certificates_ = nullptr;
    testsupport::ScratchFolder scratch_;
    std::string target_;
};

TEST_F(TlsDownload, HostSeesWhatTheOneBlockLoopShows) {
    const std::size_t kMultiMiB = 3 * 1024 * 1024 + 77;
    struct Case {
        std::size_t total, sent;
        int refuseAt;
    } cases[] = {
        {0, 0, -1},
        {1, 1, -1},
        {1023, 1023, -1},
        {1024, 1024, -1},
        {1025, 1025, -1},
        {3000, 3000, -1},
        {kMultiMiB, kMultiMiB, -1},
        {40 * 1024, 40 * 1024, 3},
        {kMultiMiB, kMultiMiB, 200},
        {20000, 10 * 1024 + 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("total " + std::to_string(c.total) + ", sent " + std::to_string(c.sent) +
                     ", refused at " + std::to_string(c.refuseAt));
        HostLog::Clear();
        HostLog::RefuseDownloadAt(c.refuseAt);
        ::unlink(target_.c_str());
        const std::string body = Pattern(c.sent);
        ScriptedServer server(certificates_->trusted.server);
        server.Push({testsupport::ReadRequest(),
                     Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.total) +
                          "\r\n\r\n" + body),
                     c.sent < c.total ? testsupport::Close() : testsupport::WaitForPeerClose()});
        const downloadtest::OneBlockSeen expected =
            downloadtest::OneBlockLoop(body, c.total, c.refuseAt, 11, 22);
        EXPECT_EQ(Download("https://localhost:" + std::to_string(server.port()) + "/o"),
                  expected.code);
        EXPECT_EQ(HostLog::Events(), expected.events);
        const std::string saved = Target();
        EXPECT_EQ(saved.size(), expected.file.size());
        EXPECT_TRUE(saved == expected.file);
        // The request is the plain download's, its Host line with the port.
        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n\r\n")),
                  "GET /o HTTP/1.1\r\nHost:localhost:" + std::to_string(server.port()) +
                      "\r\nAccept:*/*\r\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows "
                      "98)\r\nConnection:Keep-Alive");
        EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
    }
}

// A certificate of a CA nobody trusts, or one for another name, ends the
// download with 5 before any request byte is sent or any callback is made.
TEST_F(TlsDownload, VerifiesTheChainAndTheHostName) {
    struct Case {
        const char *name;
        const testsupport::TlsFiles &server;
        std::string host;
        bool passes;
    } cases[] = {
        {"trusted CA, matching name", certificates_->trusted.server, "localhost", true},
        {"trusted CA, address in the certificate", certificates_->trusted.server, "127.0.0.1",
         true},
        {"trusted CA, other name", certificates_->other.server, "localhost", false},
        {"untrusted CA", certificates_->stranger.server, "localhost", false},
    };
    for (const Case &c : cases) {
        HostLog::Clear();
        ::unlink(target_.c_str());
        ScriptedServer server(c.server);
        server.SetFallback(
            testsupport::AfterRequest({Send("HTTP/1.1 200 OK\r\nContent-Length: "
                                            "6\r\n\r\nsecret")}));
        const std::string url = "https://" + c.host + ":" + std::to_string(server.port()) + "/o";
        if (c.passes) {
            EXPECT_EQ(Download(url), 0) << c.name;
            EXPECT_EQ(Target(), "secret") << c.name;
        } else {
            EXPECT_EQ(Download(url), 5) << c.name;
            EXPECT_TRUE(server.Requests().empty()) << c.name;
            EXPECT_TRUE(HostLog::Events().empty()) << c.name;
            EXPECT_FALSE(TargetExists()) << c.name;
        }
    }
}

// A server that never answers the handshake, and one that never sends a
// head after it, fail at the receive limit instead of holding the host.
TEST_F(TlsDownload, SilentServerFailsAtTheReceiveLimit) {
    {
        ScriptedServer plain(testsupport::Script{testsupport::WaitForPeerClose()});
        EXPECT_EQ(Download("https://localhost:" + std::to_string(plain.port()) + "/o", 100), 5);
        plain.WaitForFinishedConnections(1);
        EXPECT_EQ(plain.PeerClosedConnections(), 1);
    }
    ScriptedServer silent(certificates_->trusted.server);
    silent.Push(testsupport::AfterRequest({}));
    EXPECT_EQ(Download("https://localhost:" + std::to_string(silent.port()) + "/o", 100), 5);
    silent.WaitForFinishedConnections(1);
    EXPECT_EQ(silent.Requests().size(), 1u);
    EXPECT_TRUE(HostLog::Events().empty());
}

}  // namespace
