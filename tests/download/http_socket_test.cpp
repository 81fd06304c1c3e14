#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "support/scripted_server.h"
#include "ossbridge.h"

namespace {

using testsupport::AfterRequest;
using testsupport::Close;
using testsupport::ScriptedServer;
using testsupport::Send;

const std::string kAgent = "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";

std::string Format(CHttpSocket &client, const char *server, const char *object, const char *cookie,
                   const char *referer, long from, long to, long &length) {
    std::string s(server), o(object);
    std::string c(cookie ? cookie : ""), r(referer ? referer : "");
    const char *header = client.FormatRequestHeader(&s[0], &o[0], length, cookie ? &c[0] : nullptr,
                                                    referer ? &r[0] : nullptr, from, to, 0);
    return header;
}

struct FormatCase {
    const char *name;
    const char *cookie;
    const char *referer;
    long from;
    long to;
    std::string expected;
};

TEST(HttpSocketFormat, RequestHeaderBytes) {
    const std::string head = "GET /a.txt HTTP/1.1\r\nHost:h\r\n";
    const std::string tail = "Accept:*/*\r\n" + kAgent + "Connection:Keep-Alive\r\n";
    const FormatCase cases[] = {
        {"five lines", nullptr, nullptr, 0, 0, head + tail + "\r\n"},
        {"open range", nullptr, nullptr, 100, 0, head + tail + "Range: bytes=100-\r\n\r\n"},
        {"closed range", nullptr, nullptr, 100, 200, head + tail + "Range: bytes=100-200\r\n\r\n"},
        {"end before start", nullptr, nullptr, 100, 50, head + tail + "Range: bytes=100-\r\n\r\n"},
        {"negative start", nullptr, nullptr, -5, 10, head + tail + "\r\n"},
        {"cookie and referer", "k=v", "http://r/", 0, 0,
         head + "Referer:http://r/\r\n" + tail + "Set Cookie:0k=v\r\n\r\n"},
    };
    for (const FormatCase &c : cases) {
        CHttpSocket client;
        long length = -1;
        std::string header =
            Format(client, "h", "/a.txt", c.cookie, c.referer, c.from, c.to, length);
        EXPECT_EQ(header, c.expected) << c.name;
        EXPECT_EQ(length, static_cast<long>(c.expected.size())) << c.name;
    }
}

TEST(HttpSocketFormat, RequestThatDoesNotFitIsLeftEmpty) {
    CHttpSocket client;
    long length = 0;
    // Everything but the object: the last byte of the buffer is the terminator.
    long fixed = static_cast<long>(Format(client, "h", "", nullptr, nullptr, 0, 0, length).size());
    std::string fits(static_cast<std::size_t>(1023 - fixed), 'x');
    std::string header = Format(client, "h", fits.c_str(), nullptr, nullptr, 0, 0, length);
    EXPECT_EQ(length, 1023);
    EXPECT_EQ(header.size(), 1023u);

    std::string tooLong = fits + "x";
    header = Format(client, "h", tooLong.c_str(), nullptr, nullptr, 0, 0, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(header, "");
}

TEST(HttpSocketFormat, GetRequestHeaderCopiesWithoutTerminator) {
    CHttpSocket client;
    long length = 0;
    std::string header = Format(client, "h", "/a.txt", nullptr, nullptr, 0, 0, length);
    char copy[16];
    std::memset(copy, '#', sizeof copy);
    EXPECT_EQ(client.GetRequestHeader(copy, 10), 10);
    EXPECT_EQ(std::string(copy, 10), header.substr(0, 10));
    EXPECT_EQ(copy[10], '#');

    std::string whole(2048, '\0');
    EXPECT_EQ(client.GetRequestHeader(&whole[0], 2048), static_cast<int>(length));
}

// A client connected to server and with the stored request sent.
std::unique_ptr<CHttpSocket> Exchange(ScriptedServer &server, int &sent) {
    auto client = std::make_unique<CHttpSocket>();
    std::string host = "127.0.0.1", object = "/x";
    long length = 0;
    client->FormatRequestHeader(&host[0], &object[0], length, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(client->Socket(), 1);
    EXPECT_EQ(client->Connect(&host[0], server.port()), 1);
    sent = client->SendRequest();
    return client;
}

const std::string kHeader =
    "HTTP/1.1 404 Not Found\r\n"
    "Server: test\r\n"
    "Content-Length: 1234\r\n"
    "Tail-Field: end\r\n"
    "\r\n";

TEST(HttpSocketExchange, SendsStoredRequestAndReadsOnlyTheHeader) {
    ScriptedServer server(AfterRequest({Send(kHeader + "body!"), Close()}));
    int sent = 0;
    auto client = Exchange(server, sent);
    EXPECT_EQ(sent, 1);

    int length = 0;
    const char *header = client->GetResponseHeader(length);
    EXPECT_EQ(std::string(header, static_cast<std::size_t>(length)), kHeader);
    EXPECT_EQ(client->GetServerState(), 404);

    char body[64] = {};
    EXPECT_EQ(client->Receive(body, sizeof body), 5);
    EXPECT_STREQ(body, "body!");
    EXPECT_EQ(client->Receive(body, sizeof body), 0);  // closed by the server
    EXPECT_EQ(client->Receive(body, sizeof body), 0);  // and no longer connected

    long requestLength = 0;
    std::string host = "127.0.0.1", object = "/x";
    std::string expected =
        client->FormatRequestHeader(&host[0], &object[0], requestLength, nullptr, nullptr, 0, 0, 0);
    server.WaitForFinishedConnections(1);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{expected});
}

TEST(HttpSocketExchange, GetFieldValues) {
    ScriptedServer server(AfterRequest({Send(kHeader), Close()}));
    int sent = 0;
    auto client = Exchange(server, sent);
    ASSERT_EQ(sent, 1);

    struct Case {
        const wchar_t *name;
        int maxLength;
        int result;
        std::wstring value;
    } cases[] = {
        {L"Content-Length", 30, 4, L"1234"},
        {L"Content-Length", 3, 4, L"12"},  // cut to fit, full length reported
        {L"Server", 30, 4, L"test"},
        {L"Tail-Field", 30, 3, L"end"},
        {L"content-length", 30, -1, L""},  // names are matched case-sensitively
        {L"Missing", 30, -1, L""},
    };
    for (const Case &c : cases) {
        wchar_t value[30];
        std::wmemset(value, L'#', 30);
        value[0] = L'\0';
        EXPECT_EQ(client->GetField(c.name, value, c.maxLength), c.result) << c.name;
        EXPECT_EQ(std::wstring(value), c.value) << c.name;
    }
}

TEST(HttpSocketExchange, ResponseLinesEndAtTheHeaderAndStartOver) {
    ScriptedServer server(AfterRequest({Send(kHeader + "BODY"), Close()}));
    int sent = 0;
    auto client = Exchange(server, sent);
    ASSERT_EQ(sent, 1);

    std::string lines;
    char line[8];
    int count;
    while ((count = client->GetResponseLine(line, sizeof line)) != -1) {
        ASSERT_GT(count, 0);
        ASSERT_LE(count, 8);
        lines.append(line, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(lines, kHeader);
    // After the end the cursor starts over from the first line.
    char first[64];
    count = client->GetResponseLine(first, sizeof first);
    EXPECT_EQ(std::string(first, static_cast<std::size_t>(count)), "HTTP/1.1 404 Not Found\r\n");
}

TEST(HttpSocketExchange, ShortHeaderFromServerThatClosesEarly) {
    const std::string partial = "HTTP/1.1 200 OK\r\nContent-Le";
    ScriptedServer server(AfterRequest({Send(partial), Close()}));
    int sent = 0;
    auto client = Exchange(server, sent);
    EXPECT_EQ(sent, 1);

    int length = -1;
    const char *header = client->GetResponseHeader(length);
    EXPECT_EQ(std::string(header, static_cast<std::size_t>(length)), partial);
    EXPECT_EQ(client->GetServerState(), 200);
    wchar_t value[30] = {};
    EXPECT_EQ(client->GetField(L"Content-Le", value, 30), -1);
    EXPECT_EQ(std::wstring(value), L"");

    std::string lines;
    char line[64];
    int count;
    while ((count = client->GetResponseLine(line, sizeof line)) != -1)
        lines.append(line, static_cast<std::size_t>(count));
    EXPECT_EQ(lines, partial);
}

TEST(HttpSocketExchange, HeaderBeyondTheBufferIsCutAndItsRestIsBody) {
    std::string header = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1100, 'p') + "\r\n\r\n";
    ScriptedServer server(AfterRequest({Send(header), Close()}));
    int sent = 0;
    auto client = Exchange(server, sent);
    ASSERT_EQ(sent, 1);

    int length = 0;
    const char *received = client->GetResponseHeader(length);
    ASSERT_EQ(length, 1024);
    EXPECT_EQ(std::string(received, 1024), header.substr(0, 1024));

    std::string rest;
    char block[512];
    long n;
    while ((n = client->Receive(block, sizeof block)) > 0)
        rest.append(block, static_cast<std::size_t>(n));
    EXPECT_EQ(rest, header.substr(1024));
}

TEST(HttpSocketExchange, SilentServerEndsTheHeaderReadAtTheReceiveLimit) {
    ScriptedServer server(AfterRequest({}));
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    {
        CHttpSocket client;
        std::string host = "127.0.0.1";
        ASSERT_EQ(client.Socket(), 1);
        ASSERT_EQ(client.SetTimeout(100, 0), 1);
        ASSERT_EQ(client.Connect(&host[0], server.port()), 1);
        EXPECT_EQ(client.SendRequest(request.c_str(), static_cast<long>(request.size())), 1);
        int length = -1;
        client.GetResponseHeader(length);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(client.GetServerState(), -1);
    }
    server.WaitForFinishedConnections(1);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{request});
    EXPECT_EQ(server.PeerClosedConnections(), 1);
}

// The server resets the connection while the request is still going out; a
// send that raised SIGPIPE would end this test process.
TEST(HttpSocketExchange, SendToAClosedPeerFailsWithoutSignal) {
    ScriptedServer server(AfterRequest({Close()}));
    CHttpSocket client;
    std::string host = "127.0.0.1";
    ASSERT_EQ(client.Socket(), 1);
    ASSERT_EQ(client.Connect(&host[0], server.port()), 1);
    std::string request = "GET / HTTP/1.1\r\n\r\n" + std::string(64 << 20, 'x');
    EXPECT_EQ(client.SendRequest(request.data(), static_cast<long>(request.size())), 0);
    // The reset is reported once; sending again meets a closed connection.
    EXPECT_EQ(client.SendRequest(request.data(), static_cast<long>(request.size())), 0);
}

TEST(HttpSocketConnect, FailuresAnswerZero) {
    int closedPort;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    std::string loopback = "127.0.0.1", unknown = "nosuch.invalid";
    struct Case {
        const char *name;
        char *host;
        int port;
        bool makeSocket;
    } cases[] = {
        {"null host", nullptr, 80, true},
        {"unknown host", &unknown[0], 80, true},
        {"nothing listening", &loopback[0], closedPort, true},
        {"no socket made", &loopback[0], closedPort, false},
        {"port out of range", &loopback[0], 70000, true},
    };
    for (const Case &c : cases) {
        CHttpSocket client;
        if (c.makeSocket) {
            ASSERT_EQ(client.Socket(), 1) << c.name;
        }
        EXPECT_EQ(client.Connect(c.host, c.port), 0) << c.name;
        char byte;
        EXPECT_EQ(client.Receive(&byte, 1), 0) << c.name;
        EXPECT_EQ(client.SendRequest("GET / HTTP/1.1\r\n\r\n", 18), 0) << c.name;
    }
}

TEST(HttpSocketConnect, SocketRefusedWhileConnectedAndRedoneAfterClose) {
    // The client sends no request and reads nothing: the server only waits
    // for it to close (bytes left unread there would turn its close into a
    // reset).
    ScriptedServer server({testsupport::WaitForPeerClose()});
    CHttpSocket client;
    std::string host = "127.0.0.1";
    ASSERT_EQ(client.Socket(), 1);
    ASSERT_EQ(client.Connect(&host[0], server.port()), 1);
    EXPECT_EQ(client.Socket(), 0);
    EXPECT_EQ(client.CloseSocket(), 1);
    EXPECT_EQ(client.CloseSocket(), 1);  // nothing left to close
    EXPECT_EQ(client.Socket(), 1);
    server.WaitForFinishedConnections(1);
    EXPECT_EQ(server.PeerClosedConnections(), 1);
}

// Under shared handles, destroying the original would close the copy's socket.
TEST(HttpSocketOwnership, CopyTakesTheSocketOver) {
    ScriptedServer server(AfterRequest({Send("HTTP/1.1 200 OK\r\n\r\nabcdef")}));
    int sent = 0;
    auto original = Exchange(server, sent);
    ASSERT_EQ(sent, 1);

    CHttpSocket copy(*original);
    char block[8] = {};
    EXPECT_EQ(original->Receive(block, 3), 0);  // no socket left in the original
    original.reset();
    EXPECT_EQ(copy.Receive(block, 3), 3);
    EXPECT_EQ(std::string(block, 3), "abc");
    int length = 0;
    EXPECT_EQ(std::string(copy.GetResponseHeader(length)), "HTTP/1.1 200 OK\r\n\r\n");

    CHttpSocket assigned;
    ASSERT_EQ(assigned.Socket(), 1);
    assigned = copy;
    assigned = assigned;  // self-assignment keeps the socket
    EXPECT_EQ(copy.Receive(block, 3), 0);
    EXPECT_EQ(assigned.Receive(block, 3), 3);
    EXPECT_EQ(std::string(block, 3), "def");
    EXPECT_EQ(assigned.CloseSocket(), 1);
    server.WaitForFinishedConnections(1);
    EXPECT_EQ(server.PeerClosedConnections(), 1);
}

TEST(HttpSocketState, NothingReceivedYet) {
    CHttpSocket client;
    wchar_t value[8] = {};
    char line[8];
    EXPECT_EQ(client.GetServerState(), -1);
    EXPECT_EQ(client.GetField(L"Content-Length", value, 8), -1);
    EXPECT_EQ(client.GetResponseLine(line, 8), -1);
    int length = -1;
    client.GetResponseHeader(length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(client.SetTimeout(100, 0), 0);  // no socket yet
}

}  // namespace
