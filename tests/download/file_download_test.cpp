#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/scripted_server.h"
#include "support/listener_probe/listener_probe.h"

namespace {

using download_test::Close;
using download_test::ScriptedServer;
using download_test::Send;
using download_test::Step;

struct Call {
    int done, total, state;
    bool operator==(const Call &o) const {
        return done == o.done && total == o.total && state == o.state;
    }
};

std::ostream &operator<<(std::ostream &out, const Call &c) {
    return out << "(" << c.done << "," << c.total << "," << c.state << ")";
}

// The callback is a plain function: it records into this test-wide log.
std::vector<Call> g_calls;
int g_refuseAtCall = -1;  // index of the call that answers 1
int g_user1 = 0, g_user2 = 0;

int Record(int user1, int user2, int done, int total, int state) {
    g_user1 = user1;
    g_user2 = user2;
    g_calls.push_back({done, total, state});
    return static_cast<int>(g_calls.size()) - 1 == g_refuseAtCall ? 1 : 0;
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
        g_calls.clear();
        g_refuseAtCall = -1;
        char pattern[] = "/tmp/download_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        target_ = folder_ + "/object.bin";
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    int Download(const std::string &url, int limitMs = download::kReceiveLimitMs) {
        download::DownloadLimits limits;
        limits.receiveLimitMs = limitMs;
        return download::DownloadWithLimits(url.c_str(), target_.c_str(), 11, 22, Record, limits);
    }

    bool TargetExists() const { return ::access(target_.c_str(), F_OK) == 0; }
    std::string Target() const {
        std::ifstream in(target_, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string folder_;
    std::string target_;
};

TEST_F(FileDownload, SendsOneGetWithEscapedObjectAndHostWithPort) {
    ScriptedServer server({Send(Ok("x")), Close()});
    // GBK text of a Chinese character, and a space, in the object name.
    std::string url = server.Url("/dir/a b\xc4\xe3.txt");
    ASSERT_EQ(Download(url), 0);
    EXPECT_EQ(Target(), "x");
    EXPECT_EQ(server.Request(),
              "GET /dir/a%20b%E4%BD%A0.txt HTTP/1.1\r\n"
              "Host:127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
              "Accept:*/*\r\n"
              "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
              "Connection:Keep-Alive\r\n"
              "\r\n");
}

// Everything after the host's "/" is the raw object key, as GetObjectUrl
// writes it: the request names that key, whatever bytes it holds.
TEST_F(FileDownload, AddressIsReadAsARawKeyAfterTheHost) {
    struct Case {
        std::string path;    // after "http://127.0.0.1:port", GBK
        std::string target;  // the request line's target
    } cases[] = {
        {"/dir/a.txt", "/dir/a.txt"},
        {"", "/"},
        {"/", "/"},
        {"/q?x.txt", "/q%3Fx.txt"},
        {"/100%25.txt", "/100%2525.txt"},
        {"/a#b.txt", "/a%23b.txt"},
        {"/?", "/%3F"},
        {"/my file+1.txt", "/my%20file%2B1.txt"},
        {"/a//b/", "/a//b/"},
        {"/x&y=z;(1)!'*,$@:~-._", "/x%26y%3Dz%3B%281%29%21%27%2A%2C%24%40%3A~-._"},
        {"/\"<>\\^`{|}[]", "/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"/tab\there\r\n\x7f", "/tab%09here%0D%0A%7F"},
        // U+4F60 in GBK travels as its UTF-8 bytes.
        {"/dir/\xc4\xe3.txt", "/dir/%E4%BD%A0.txt"},
    };
    for (const Case &c : cases) {
        ScriptedServer server({Send(Ok("x")), Close()});
        EXPECT_EQ(Download(server.Url(c.path)), 0) << c.path;
        std::string request = server.Request();
        EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET " + c.target + " HTTP/1.1")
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
        // The download speaks plain HTTP: an https address is never fetched in clear.
        "https://" + authority + "/o",
        "HTTPS://" + authority + "/o",
        "ftp://" + authority + "/o",
        authority + "/o",
        "//" + authority + "/o",
        // Only a host name (and a port) stands before the key.
        "http://user@" + authority + "/o",
        "http://" + authority + "?q",
        "http://" + authority + "#f",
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
    };
    for (const std::string &url : addresses) {
        g_calls.clear();
        EXPECT_EQ(Download(url, 100), 5) << url;
        EXPECT_FALSE(probe.Contacted()) << url;
        EXPECT_TRUE(g_calls.empty()) << url;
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
    download::DownloadLimits limits;
    limits.receiveLimitMs = 100;
    for (const std::string &target : targets) {
        g_calls.clear();
        EXPECT_EQ(download::DownloadWithLimits(("http://" + probe.Authority() + "/o").c_str(),
                                               target.c_str(), 1, 2, Record, limits),
                  7)
            << target;
        EXPECT_FALSE(probe.Contacted()) << target;
        EXPECT_TRUE(g_calls.empty()) << target;
    }
}

// A regular file, new, existing or reached through a link, takes the body.
TEST_F(FileDownload, RegularFileTargetsTakeTheBody) {
    const std::string real = folder_ + "/real.bin";
    const std::string link = folder_ + "/link.bin";
    std::ofstream(real, std::ios::binary) << "an older and longer content";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    struct Case {
        std::string target;
        std::string holder;  // the file that ends up with the body
    } cases[] = {{folder_ + "/new.bin", folder_ + "/new.bin"}, {real, real}, {link, real}};
    for (const Case &c : cases) {
        ScriptedServer server({Send(Ok("body")), Close()});
        target_ = c.target;
        EXPECT_EQ(Download(server.Url("/o")), 0) << c.target;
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
        g_calls.clear();
        std::string body = Pattern(c.size);
        ScriptedServer server({Send(Ok(body))});
        EXPECT_EQ(Download(server.Url("/o")), 0) << c.size;
        EXPECT_EQ(g_calls, c.calls) << c.size;
        EXPECT_EQ(Target(), body) << c.size;
        EXPECT_EQ(g_user1, 11);
        EXPECT_EQ(g_user2, 22);
        EXPECT_TRUE(server.ClientClosed());
    }
}

TEST_F(FileDownload, BytesBeyondTheLengthAreNotSaved) {
    std::string body = Pattern(2048);
    ScriptedServer server({Send(Ok(body) + "NEXT RESPONSE")});
    EXPECT_EQ(Download(server.Url("/o")), 0);
    EXPECT_EQ(Target(), body);
}

TEST_F(FileDownload, HostCancelOnFirstProgressKeepsTheFirstBlock) {
    std::string body = Pattern(3000);
    ScriptedServer server({Send(Ok(body))});
    g_refuseAtCall = 1;
    EXPECT_EQ(Download(server.Url("/o")), 5);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 2, 6}, {0, 2, 6}}));
    EXPECT_EQ(Target(), body.substr(0, 1024));
}

TEST_F(FileDownload, MissingFolderGivesSevenAfterTheStartCall) {
    ScriptedServer server({Send(Ok(Pattern(3000)))});
    target_ = folder_ + "/no/such/folder/object.bin";
    EXPECT_EQ(Download(server.Url("/o")), 7);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 2, 6}}));
}

TEST_F(FileDownload, UnreachableServerGivesFiveWithoutCallback) {
    int closedPort;
    {
        ScriptedServer gone({});
        closedPort = gone.Port();
    }
    const std::string urls[] = {
        "http://nosuch.invalid/a.txt",
        "http://127.0.0.1:" + std::to_string(closedPort) + "/a.txt",
        "not an address",
    };
    for (const std::string &url : urls) {
        g_calls.clear();
        EXPECT_EQ(Download(url), 5) << url;
        EXPECT_TRUE(g_calls.empty()) << url;
        EXPECT_FALSE(TargetExists()) << url;
    }
}

// Responses that fail. Callbacks: whether the start call is made; file:
// what the local file holds afterwards ("-" for no file at all).
TEST_F(FileDownload, FailingResponses) {
    const std::string body = Pattern(4000);
    struct Case {
        const char *name;
        std::vector<Step> script;
        std::vector<Call> calls;
        std::string file;
    } cases[] = {
        {"not found",
         {Send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNoSuchKey"), Close()},
         {},
         "-"},
        {"server error", {Send("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")}, {}, "-"},
        {"not http", {Send("garbage\r\n\r\n")}, {}, "-"},
        {"closed before the header ended", {Send("HTTP/1.1 200 OK\r\nContent-Len"), Close()}, {},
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
        g_calls.clear();
        {
            // A stale file of the same name is replaced only once a download may start.
            std::ofstream stale(target_, std::ios::binary);
            stale << "stale";
        }
        if (c.file == "-") ::unlink(target_.c_str());
        ScriptedServer server(c.script);
        EXPECT_EQ(Download(server.Url("/o")), 5) << c.name;
        EXPECT_EQ(g_calls, c.calls) << c.name;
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
        std::vector<Step> script;
        std::vector<Call> calls;
        bool fileMade;
    } cases[] = {
        {"no header", {}, {}, false},
        {"body stops", {Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Pattern(100))},
         {{0, 2, 6}, {0, 2, 6}}, true},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        ::unlink(target_.c_str());
        ScriptedServer server(c.script);
        EXPECT_EQ(Download(server.Url("/o"), 100), 5) << c.name;
        EXPECT_EQ(g_calls, c.calls) << c.name;
        EXPECT_EQ(TargetExists(), c.fileMade) << c.name;
        EXPECT_TRUE(server.ClientClosed()) << c.name;
    }
}

TEST_F(FileDownload, LengthAboveFourGiBIsReadWhole) {
    const long long length = 5LL * 1024 * 1024 * 1024 + 512;
    std::string body = Pattern(1024);
    ScriptedServer server(
        {Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + body)});
    g_refuseAtCall = 1;
    EXPECT_EQ(Download(server.Url("/big")), 5);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 5 * 1024 * 1024, 6}, {0, 5 * 1024 * 1024, 6}}));
    EXPECT_EQ(Target(), body);
}

// The local path comes in GBK and names the file in the system's UTF-8.
TEST_F(FileDownload, ExportDownloadsToAGbkPath) {
    std::string body = Pattern(3000);
    ScriptedServer server({Send(Ok(body))});
    std::string gbkPath = folder_ + "/\xc4\xe3.bin";  // the character U+4F60
    EXPECT_EQ(DownLoadOssFile(server.Url("/o").c_str(), gbkPath.c_str(), 1, 2, Record), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 2, 6}, {0, 2, 6}, {2, 2, 0}}));
    target_ = folder_ + "/\xe4\xbd\xa0.bin";
    EXPECT_EQ(Target(), body);
}

TEST_F(FileDownload, NullArgumentsFailWithoutCallback) {
    EXPECT_EQ(download::DownloadWithLimits(nullptr, target_.c_str(), 0, 0, Record, {}), 5);
    EXPECT_EQ(download::DownloadWithLimits("http://127.0.0.1/", nullptr, 0, 0, Record, {}), 5);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
