#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/one_block_loop.h"
#include "support/host_log.h"
#include "support/listener_probe.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"

namespace {

using testsupport::AfterRequest;
using testsupport::Close;
using testsupport::ScriptedServer;
using testsupport::Send;

using testsupport::HostEvent;
using testsupport::HostLog;

// One progress call: KiB done, KiB in all, state.
struct Call {
    int done, total, state;
};

// The host log's events for these progress calls.
std::vector<HostEvent> Progress(const std::vector<Call> &calls, int user1 = 11, int user2 = 22) {
    std::vector<HostEvent> events;
    for (const Call &call : calls) {
        HostEvent event;
        event.kind = HostEvent::Kind::Download;
        event.user1 = user1;
        event.user2 = user2;
        event.done = call.done;
        event.size = call.total;
        event.code = call.state;
        events.push_back(event);
    }
    return events;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

std::string Ok(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class FileDownload : public ::testing::Test {
protected:
    void SetUp() override {
        HostLog::Clear();
        target_ = scratch_.Path("object.bin");
    }

    int Download(const std::string &url, int limitMs = download::kReceiveLimitMs) {
        download::DownloadLimits limits;
        limits.receiveLimitMs = limitMs;
        return download::DownloadWithLimits(url.c_str(), target_.c_str(), 11, 22,
                                            &HostLog::OnDownload, limits);
    }

    bool TargetExists() const { return ::access(target_.c_str(), F_OK) == 0; }
    std::string Target() const {
        std::ifstream in(target_, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    testsupport::ScratchFolder scratch_;
    const std::string folder_ = scratch_.path();
    std::string target_;
};

TEST_F(FileDownload, SendsOneGetWithEscapedObjectAndHostWithPort) {
    ScriptedServer server(AfterRequest({Send(Ok("x")), Close()}));
    // GBK text of a Chinese character, and a space, in the object name.
    std::string url = server.Origin() + "/dir/a b\xc4\xe3.txt";
    ASSERT_EQ(Download(url), 0);
    EXPECT_EQ(Target(), "x");
    server.WaitForFinishedConnections(1);
    EXPECT_EQ(
        server.Requests(),
        std::vector<std::string>{"GET /dir/a%20b%E4%BD%A0.txt HTTP/1.1\r\n"
                                 "Host:127.0.0.1:" +
                                 std::to_string(server.port()) +
                                 "\r\n"
                                 "Accept:*/*\r\n"
                                 "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
                                 "Connection:Keep-Alive\r\n"
                                 "\r\n"});
}

// The address is read as a URL: path and query go into the request line as
// written, with only what cannot stand there encoded; the fragment stays home.
TEST_F(FileDownload, AddressIsReadAsAUrl) {
    struct Case {
        std::string path;    // after "http://127.0.0.1:port", GBK
        std::string target;  // the request line's target
    } cases[] = {
        {"/dir/a.txt", "/dir/a.txt"},
        {"", "/"},
        {"?list", "/?list"},
        {"#f", "/"},
        {"/q%3Fx.txt", "/q%3Fx.txt"},
        {"/q?x.txt", "/q?x.txt"},
        {"/a.txt?x-oss-expires=60&x-oss-signature=a%2Bb%3D#top",
         "/a.txt?x-oss-expires=60&x-oss-signature=a%2Bb%3D"},
        {"/100%.txt", "/100%25.txt"},
        {"/a//b/", "/a//b/"},
        {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/tab\there\r\n\x7f?a b", "/tab%09here%0D%0A%7F?a%20b"},
        // U+4F60 in GBK travels as its UTF-8 bytes.
        {"/dir/\xc4\xe3.txt", "/dir/%E4%BD%A0.txt"},
    };
    for (const Case &c : cases) {
        ScriptedServer server(AfterRequest({Send(Ok("x")), Close()}));
        EXPECT_EQ(Download(server.Origin() + c.path), 0) << c.path;
        server.WaitForFinishedConnections(1);
        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.path;
        EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + c.target + " HTTP/1.1")
            << c.path;
    }
}

// Addresses no plain download can fetch as named: each fails with 5 before
// anything is sent, without a callback and without touching the target.
TEST_F(FileDownload, AddressesThatNameNoFetchableObjectSendNothing) {
    testsupport::ListenerProbe probe;
    const std::string authority = probe.Authority();
    const std::string port = std::to_string(probe.port());
    const std::string addresses[] = {
        "ftp://" + authority + "/o",
        authority + "/o",
        "//" + authority + "/o",
        // Only a host name (and a port) stands before the path.
        "http://user@" + authority + "/o",
        "http://user@" + authority + "?q",
        "http://127.0.0.1\r\nX-Injected: 1:" + port + "/o",
        "http://127.0.0.1 :" + port + "/o",
        "http://:" + port + "/o",
        "http://127.0.0.1:0/o",
        "http://127.0.0.1:65536/o",
        "http://127.0.0.1:" + port + "x/o",
        "http://127.0.0.1:/o",
        // Bytes that are no GBK character would be fetched as "?".
        "http://" + authority + "/bad\x81 .txt",
        "http://" + authority + "/bad\xff.txt",
        "http://" + authority + "/cut\xc4",
        "http://" + authority + "/o?n=\xff",
    };
    for (const std::string &url : addresses) {
        HostLog::Clear();
        EXPECT_EQ(Download(url, 100), 5) << url;
        EXPECT_FALSE(probe.Contacted()) << url;
        EXPECT_TRUE(HostLog::Events().empty()) << url;
        EXPECT_FALSE(TargetExists()) << url;
    }
}

// Anything but a regular file gives 7 at once: nothing is sent and nothing
// can block on the target (a FIFO without a reader, a device, a folder).
TEST_F(FileDownload, OnlyARegularFileIsATarget) {
    testsupport::ListenerProbe probe;
    const std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), (folder_ + "/link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (folder_ + "/link-to-null").c_str()), 0);
    const std::string targets[] = {fifo, folder_ + "/link-to-fifo", "/dev/null",
                                   folder_ + "/link-to-null", folder_};
    for (const std::string &target : targets) {
        HostLog::Clear();
        target_ = target;
        EXPECT_EQ(Download("http://" + probe.Authority() + "/o", 100), 7) << target;
        EXPECT_FALSE(probe.Contacted()) << target;
        EXPECT_TRUE(HostLog::Events().empty()) << target;
    }
}

// A regular file, new, existing or reached through a link, takes the body.
TEST_F(FileDownload, RegularFileTargetsTakeTheBody) {
    const std::string real = scratch_.Write("real.bin", "an older and longer content");
    const std::string link = folder_ + "/link.bin";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    struct Case {
        std::string target;
        std::string holder;  // the file that ends up with the body
    } cases[] = {{folder_ + "/new.bin", folder_ + "/new.bin"}, {real, real}, {link, real}};
    for (const Case &c : cases) {
        ScriptedServer server(AfterRequest({Send(Ok("body")), Close()}));
        target_ = c.target;
        EXPECT_EQ(Download(server.Origin() + "/o"), 0) << c.target;
        target_ = c.holder;
        EXPECT_EQ(Target(), "body") << c.target;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileDownload, ProgressSequenceAndFileContents) {
    struct Case {
        std::size_t size;
        std::vector<Call> calls;
    } cases[] = {
        {3000, {{0, 2, 6}, {0, 2, 6}, {2, 2, 0}}},
        {500, {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}}},
        {11 * 1024 + 1, {{0, 11, 6}, {0, 11, 6}, {10, 11, 6}, {11, 11, 0}}},
    };
    for (const Case &c : cases) {
        HostLog::Clear();
        std::string body = Pattern(c.size);
        ScriptedServer server(AfterRequest({Send(Ok(body))}));
        EXPECT_EQ(Download(server.Origin() + "/o"), 0) << c.size;
        EXPECT_EQ(HostLog::Events(), Progress(c.calls)) << c.size;
        EXPECT_EQ(Target(), body) << c.size;
        server.WaitForFinishedConnections(1);
        EXPECT_EQ(server.PeerClosedConnections(), 1);
    }
}

TEST_F(FileDownload, HostSeesWhatTheOneBlockLoopShows) {
    const std::size_t kMultiMiB = 5 * 1024 * 1024 + 77;
    struct Case {
        std::size_t total;  // the length the head gives
        std::size_t sent;   // body bytes sent before the close
        int refuseAt;       // -1: never
    } cases[] = {
        {0, 0, -1},
        {1, 1, -1},
        {1023, 1023, -1},
        {1024, 1024, -1},
        {1025, 1025, -1},
        {3000, 3000, -1},
        {kMultiMiB, kMultiMiB, -1},
        // Refused on the first progress call, at a middle step, at the last
        // step (all bytes in), and deep into a large body.
        {3000, 3000, 1},
        {40 * 1024, 40 * 1024, 3},
        {1, 1, 1},
        {kMultiMiB, kMultiMiB, 300},
        // The server closes early: inside a reported step's block, and inside
        // an unreported one.
        {20000, 10 * 1024 + 5, -1},
        {8000, 4000, -1},
    };
    // How the bytes travel: all at once, or the head cut inside a line and
    // the body in uneven pieces.
    enum class Travel { Whole, Pieces };
    for (const Case &c : cases) {
        for (Travel travel : {Travel::Whole, Travel::Pieces}) {
            SCOPED_TRACE("total " + std::to_string(c.total) + ", sent " + std::to_string(c.sent) +
                         ", refused at " + std::to_string(c.refuseAt) +
                         (travel == Travel::Whole ? ", whole" : ", in pieces"));
            HostLog::Clear();
            HostLog::RefuseDownloadAt(c.refuseAt);
            ::unlink(target_.c_str());
            const std::string body = Pattern(c.sent);
            const std::string bytes =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.total) + "\r\n\r\n" + body;
            testsupport::Script script{testsupport::ReadRequest()};
            if (travel == Travel::Whole) {
                script.push_back(Send(bytes));
            } else {
                script.push_back(Send(bytes.substr(0, 20)));
                script.push_back(testsupport::Pause(std::chrono::milliseconds(2)));
                // The rest of the head with 700 body bytes, then pieces that
                // cut blocks anywhere.
                std::size_t rest = std::min(bytes.size(), bytes.size() - body.size() + 700);
                script.push_back(Send(bytes.substr(20, rest - 20)));
                std::size_t piece = c.sent > 100000 ? 100003 : 1500;
                testsupport::AppendTrickle(script, bytes.substr(rest), piece,
                                           std::chrono::milliseconds(1));
            }
            script.push_back(c.sent < c.total ? Close() : testsupport::WaitForPeerClose());
            ScriptedServer server(script);

            const downloadtest::OneBlockSeen expected =
                downloadtest::OneBlockLoop(body, c.total, c.refuseAt, 11, 22);
            EXPECT_EQ(Download(server.Origin() + "/o"), expected.code);
            EXPECT_EQ(HostLog::Events(), expected.events);
            // Compared whole, shown by size: a multi-MiB dump helps nobody.
            const std::string saved = Target();
            EXPECT_EQ(saved.size(), expected.file.size());
            EXPECT_TRUE(saved == expected.file);
        }
    }
}

// The length comes only from a Content-Length line of its own (any case,
// blanks around the value), the status only from an HTTP/1.x status line:
// a mention of the field inside another line, or a status line that merely
// holds three digits where HTTP/1.1 puts them, must not count.
TEST_F(FileDownload, LengthAndStatusComeFromTheirOwnLines) {
    const std::string body = Pattern(100);
    struct Case {
        const char *name;
        std::string head;  // the status line and the header lines
        int code;
        std::vector<Call> calls;
        std::string file;  // "-": no file
    } cases[] = {
        {"mention in an earlier line",
         "HTTP/1.1 200 OK\r\nx-oss-meta-note: see Content-Length: 7\r\nContent-Length: 100\r\n",
         0,
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}},
         body},
        {"longer name",
         "HTTP/1.1 200 OK\r\nX-Content-Length: 7\r\nContent-Length: 100\r\n",
         0,
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}},
         body},
        {"mention in the status line",
         "HTTP/1.1 200 Content-Length: 7\r\nContent-Length: 100\r\n",
         0,
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}},
         body},
        {"no space after the colon",
         "HTTP/1.1 200 OK\r\nContent-Length:100\r\n",
         0,
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}},
         body},
        {"name in lower case, blanks around the value",
         "HTTP/1.0 200 OK\r\ncontent-length: \t100 \r\n",
         0,
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}},
         body},
        {"two lines that agree",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nCONTENT-LENGTH: 100\r\n",
         0,
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 0}},
         body},
        {"two lines that disagree",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Length: 7\r\n",
         5,
         {{0, 0, 6}},
         ""},
        {"only a mention",
         "HTTP/1.1 200 OK\r\nx-oss-meta-note: see Content-Length: 100\r\n",
         5,
         {{0, 0, 6}},
         ""},
        {"status inside garbage", "GARBAGE!!200 OK\r\nContent-Length: 100\r\n", 5, {}, "-"},
        {"another protocol", "HTTP/2.0 200 OK\r\nContent-Length: 100\r\n", 5, {}, "-"},
        {"status digits run on", "HTTP/1.1 2000 OK\r\nContent-Length: 100\r\n", 5, {}, "-"},
    };
    for (const Case &c : cases) {
        HostLog::Clear();
        ::unlink(target_.c_str());
        ScriptedServer server(AfterRequest({Send(c.head + "\r\n" + body)}));
        EXPECT_EQ(Download(server.Origin() + "/o"), c.code) << c.name;
        EXPECT_EQ(HostLog::Events(), Progress(c.calls)) << c.name;
        if (c.file == "-") {
            EXPECT_FALSE(TargetExists()) << c.name;
        } else {
            EXPECT_EQ(Target(), c.file) << c.name;
        }
    }
}

TEST_F(FileDownload, BytesBeyondTheLengthAreNotSaved) {
    std::string body = Pattern(2048);
    ScriptedServer server(AfterRequest({Send(Ok(body) + "NEXT RESPONSE")}));
    EXPECT_EQ(Download(server.Origin() + "/o"), 0);
    EXPECT_EQ(Target(), body);
}

TEST_F(FileDownload, HostCancelOnFirstProgressKeepsTheFirstBlock) {
    std::string body = Pattern(3000);
    ScriptedServer server(AfterRequest({Send(Ok(body))}));
    HostLog::RefuseDownloadAt(1);
    EXPECT_EQ(Download(server.Origin() + "/o"), 5);
    EXPECT_EQ(HostLog::Events(), Progress({{0, 2, 6}, {0, 2, 6}}));
    EXPECT_EQ(Target(), body.substr(0, 1024));
}

TEST_F(FileDownload, MissingFolderGivesSevenAfterTheStartCall) {
    ScriptedServer server(AfterRequest({Send(Ok(Pattern(3000)))}));
    target_ = folder_ + "/no/such/folder/object.bin";
    EXPECT_EQ(Download(server.Origin() + "/o"), 7);
    EXPECT_EQ(HostLog::Events(), Progress({{0, 2, 6}}));
}

TEST_F(FileDownload, UnreachableServerGivesFiveWithoutCallback) {
    int closedPort;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    const std::string urls[] = {
        "http://nosuch.invalid/a.txt",
        "http://127.0.0.1:" + std::to_string(closedPort) + "/a.txt",
        "not an address",
    };
    for (const std::string &url : urls) {
        HostLog::Clear();
        EXPECT_EQ(Download(url), 5) << url;
        EXPECT_TRUE(HostLog::Events().empty()) << url;
        EXPECT_FALSE(TargetExists()) << url;
    }
}

// Responses that fail. Callbacks: whether the start call is made; file:
// what the local file holds afterwards ("-" for no file at all).
TEST_F(FileDownload, FailingResponses) {
    const std::string body = Pattern(4000);
    struct Case {
        const char *name;
        std::vector<testsupport::Action> script;
        std::vector<Call> calls;
        std::string file;
    } cases[] = {
        {"not found",
         {Send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNoSuchKey"), Close()},
         {},
         "-"},
        {"server error", {Send("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")}, {}, "-"},
        {"not http", {Send("garbage\r\n\r\n")}, {}, "-"},
        {"closed before the header ended",
         {Send("HTTP/1.1 200 OK\r\nContent-Len"), Close()},
         {},
         "-"},
        {"header longer than its buffer",
         {Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Pad: " + std::string(1100, 'p') +
               "\r\n\r\nhello")},
         {},
         "-"},
        {"no length", {Send("HTTP/1.1 200 OK\r\n\r\n" + body), Close()}, {{0, 0, 6}}, ""},
        {"zero length", {Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}, {{0, 0, 6}}, ""},
        {"length not a number",
         {Send("HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n" + body)},
         {{0, 0, 6}},
         ""},
        {"closed mid-body",
         {Send("HTTP/1.1 200 OK\r\nContent-Length: 8000\r\n\r\n" + body), Close()},
         {{0, 7, 6}, {0, 7, 6}},
         body},
    };
    for (const Case &c : cases) {
        HostLog::Clear();
        {
            // A stale file of the same name is replaced only once a download may start.
            std::ofstream stale(target_, std::ios::binary);
            stale << "stale";
        }
        if (c.file == "-") ::unlink(target_.c_str());
        ScriptedServer server(AfterRequest(c.script));
        EXPECT_EQ(Download(server.Origin() + "/o"), 5) << c.name;
        EXPECT_EQ(HostLog::Events(), Progress(c.calls)) << c.name;
        if (c.file == "-") {
            EXPECT_FALSE(TargetExists()) << c.name;
        } else {
            EXPECT_EQ(Target(), c.file) << c.name;
        }
    }
}

TEST_F(FileDownload, SilentServerFailsAtTheReceiveLimit) {
    struct Case {
        const char *name;
        std::vector<testsupport::Action> script;
        std::vector<Call> calls;
        bool fileMade;
    } cases[] = {
        {"no header", {}, {}, false},
        {"body stops",
         {Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Pattern(100))},
         {{0, 2, 6}, {0, 2, 6}},
         true},
    };
    for (const Case &c : cases) {
        HostLog::Clear();
        ::unlink(target_.c_str());
        ScriptedServer server(AfterRequest(c.script));
        EXPECT_EQ(Download(server.Origin() + "/o", 100), 5) << c.name;
        EXPECT_EQ(HostLog::Events(), Progress(c.calls)) << c.name;
        EXPECT_EQ(TargetExists(), c.fileMade) << c.name;
        server.WaitForFinishedConnections(1);
        EXPECT_EQ(server.PeerClosedConnections(), 1) << c.name;
    }
}

TEST_F(FileDownload, LengthAboveFourGiBIsReadWhole) {
    const long long length = 5LL * 1024 * 1024 * 1024 + 512;
    std::string body = Pattern(1024);
    ScriptedServer server(AfterRequest({Send(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + body)}));
    HostLog::RefuseDownloadAt(1);
    EXPECT_EQ(Download(server.Origin() + "/big"), 5);
    EXPECT_EQ(HostLog::Events(), Progress({{0, 5 * 1024 * 1024, 6}, {0, 5 * 1024 * 1024, 6}}));
    EXPECT_EQ(Target(), body);
}

// The local path comes in GBK and names the file in the system's UTF-8.
TEST_F(FileDownload, ExportDownloadsToAGbkPath) {
    std::string body = Pattern(3000);
    ScriptedServer server(AfterRequest({Send(Ok(body))}));
    std::string gbkPath = folder_ + "/\xc4\xe3.bin";  // the character U+4F60
    EXPECT_EQ(DownLoadOssFile((server.Origin() + "/o").c_str(), gbkPath.c_str(), 1, 2,
                              &HostLog::OnDownload),
              0);
    EXPECT_EQ(HostLog::Events(), Progress({{0, 2, 6}, {0, 2, 6}, {2, 2, 0}}, 1, 2));
    target_ = folder_ + "/\xe4\xbd\xa0.bin";
    EXPECT_EQ(Target(), body);
}

TEST_F(FileDownload, NullArgumentsFailWithoutCallback) {
    EXPECT_EQ(
        download::DownloadWithLimits(nullptr, target_.c_str(), 0, 0, &HostLog::OnDownload, {}), 5);
    EXPECT_EQ(
        download::DownloadWithLimits("http://127.0.0.1/", nullptr, 0, 0, &HostLog::OnDownload, {}),
        5);
    EXPECT_TRUE(HostLog::Events().empty());
}

}  // namespace
