#include "http/http.h"

#include <cstdio>
#include <fstream>
#include <future>
#include <boost/regex.hpp>
#include <thread>

#include <gtest/gtest.h>

#include "exchange_support.h"
#include "http/constants.h"
#include "http/io_pool.h"
#include "http/signature.h"
#include "http/signature_v4.h"
#include "support/scratch_folder.h"
#include "support/test_fronts.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedServer;

struct Reply {
    HeaderMap headers;
    bool hasBody = false;
    std::string body;
    char terminator = 'x';
    std::size_t length = 0;
    std::thread::id thread;
};

// The one callback of a request, waited for; a second call is counted and
// fails the test when it arrives.
class Waiter {
public:
    ResponseCallback Callback() {
        auto state = state_;
        return [state](const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length) {
            Reply reply;
            reply.headers = headers;
            reply.hasBody = body != nullptr;
            reply.length = length;
            if (body) {
                reply.body.assign(body.get(), length);
                reply.terminator = body[length];
            }
            reply.thread = std::this_thread::get_id();
            int before = state->calls.fetch_add(1);
            if (before == 0) state->promise.set_value(std::move(reply));
            if (before == 1) ADD_FAILURE() << "a second callback of one request";
        };
    }
    Reply Wait() {
        Reply reply = state_->promise.get_future().get();
        EXPECT_NE(reply.thread, std::this_thread::get_id()) << "callbacks run on an I/O thread";
        return reply;
    }
    int calls() const { return state_->calls.load(); }

private:
    struct State {
        std::promise<Reply> promise;
        std::atomic<int> calls{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The request with its Date line's value, which the clock decides, checked
// for its form and returned.
std::string DateOf(const std::string &request) {
    boost::smatch match;
    EXPECT_TRUE(boost::regex_search(request, match, boost::regex("\r\nDate: ([^\r]*)\r\n")))
        << request;
    std::string date = match.size() > 1 ? match[1].str() : "";
    EXPECT_TRUE(boost::regex_match(
        date, boost::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")))
        << date;
    return date;
}

class HttpFront : public ::testing::Test {
protected:
    // Every callback, a wrong second one included, arrives while the test runs.
    void TearDown() override { EXPECT_TRUE(IoPool::Instance().WaitIdle(60s)); }

    std::string Origin() const { return "http://localhost:" + std::to_string(server_.port()); }
    std::string HostLine() const {
        return "Host: localhost:" + std::to_string(server_.port()) + "\r\n\r\n";
    }

    ScriptedServer server_;
    TestHttp front_{"AKID", "SECRET"};
};

TEST_F(HttpFront, EachVerbSendsExactlyTheSignedHeadAndBody) {
    struct Case {
        const char *name;
        std::function<void(CHttp &, const std::string &origin, ResponseCallback)> send;
        std::string requestLine;
        std::string contentLines;  // Content-Length, Content-Md5 and Content-Type lines
        std::string body;
        std::string signedPrefix;  // the string to sign up to the date
        std::string resource;
    } cases[] = {
        {"GET",
         [](CHttp &f, const std::string &o, ResponseCallback cb) {
             f.Get(o + "/?max-keys=100&prefix=a%2Fb", cb);
         },
         "GET /?max-keys=100&prefix=a%2Fb HTTP/1.1\r\n",
         "Content-Length: 0\r\nContent-Type: application/octet-stream\r\n", "",
         "GET\n\napplication/octet-stream\n", "/localhost/"},
        {"DELETE",
         [](CHttp &f, const std::string &o, ResponseCallback cb) { f.Delete(o + "/a%20b", cb); },
         "DELETE /a%20b HTTP/1.1\r\n",
         "Content-Length: 0\r\nContent-Type: application/octet-stream\r\n", "",
         "DELETE\n\napplication/octet-stream\n", "/localhost/a b"},
        {"POST without body",
         [](CHttp &f, const std::string &o, ResponseCallback cb) {
             f.Post(o + "/k?uploads", "", cb, true);
         },
         "POST /k?uploads HTTP/1.1\r\n",
         "Content-Length: 0\r\nContent-Type: application/octet-stream\r\n", "",
         "POST\n\napplication/octet-stream\n", "/localhost/k?uploads"},
        {"POST with body",
         [](CHttp &f, const std::string &o, ResponseCallback cb) {
             f.Post(o + "/?delete", "<Delete/>", cb, true);
         },
         "POST /?delete HTTP/1.1\r\n",
         "Content-Length: 9\r\nContent-Md5: ePbrFwvNFIRnzBrIv+T8Ag==\r\nContent-Type: "
         "application/octet-stream\r\n",
         "<Delete/>", "POST\nePbrFwvNFIRnzBrIv+T8Ag==\napplication/octet-stream\n",
         "/localhost/?delete"},
        {"PUT with type",
         [](CHttp &f, const std::string &o, ResponseCallback cb) {
             f.Put(o + "/k?partNumber=1&uploadId=u%2B1", "hello", "text/plain", cb, true, 0, 0);
         },
         "PUT /k?partNumber=1&uploadId=u%2B1 HTTP/1.1\r\n",
         "Content-Length: 5\r\nContent-Md5: XUFAKrxLKna5cZ2REBfFkg==\r\nContent-Type: "
         "text/plain\r\n",
         "hello", "PUT\nXUFAKrxLKna5cZ2REBfFkg==\ntext/plain\n",
         "/localhost/k?partNumber=1&uploadId=u+1"},
    };
    for (const Case &c : cases) {
        std::size_t before = server_.Requests().size();
        Waiter waiter;
        c.send(front_, Origin(), waiter.Callback());
        EXPECT_EQ(waiter.Wait().headers.at("responeCode"), "200") << c.name;
        ASSERT_EQ(server_.Requests().size(), before + 1) << c.name;
        std::string request = server_.Requests().back();
        std::string date = DateOf(request);
        std::string signature = HmacSha1Base64("SECRET", c.signedPrefix + date + "\n" + c.resource);
        EXPECT_EQ(request, c.requestLine + "Authorization: OSS AKID:" + signature + "\r\n" +
                               c.contentLines + "Date: " + date + "\r\n" + HostLine() + c.body)
            << c.name;
    }
}

TEST_F(HttpFront, FileBodiesSendExactlyTheRangeAndSignItsDigest) {
    std::string big(3 * http::kFileBlockSize + 5, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 253);
    testsupport::ScratchFolder scratch;
    const std::string small = scratch.Write("small", "0123456789abcdef");
    const std::string large = scratch.Write("large", big);
    struct Case {
        const char *name;
        std::string path;
        std::uint64_t offset, length;
        std::string bytes;
        std::string md5;
    } cases[] = {
        // Digests of the small ranges from `openssl dgst -md5 -binary | base64`.
        {"whole small file", small, 0, 0, "0123456789abcdef", "QDKvjWEDUSOQbljgZxQMxQ=="},
        {"small range", small, 3, 5, "34567", "mSptGLKhSM8g2QFMNSSqEQ=="},
        {"large range, streamed", large, 1000, 2 * http::kFileBlockSize + 3,
         big.substr(1000, 2 * http::kFileBlockSize + 3), ""},
        {"large file to its end", large, 7, 0, big.substr(7), ""},
    };
    for (Case &c : cases) {
        if (c.md5.empty()) c.md5 = Md5Base64(c.bytes.data(), c.bytes.size());
        std::size_t before = server_.Requests().size();
        Waiter waiter;
        front_.Put(Origin() + "/k", c.path, "", waiter.Callback(), false, c.offset, c.length);
        EXPECT_EQ(waiter.Wait().headers.at("responeCode"), "200") << c.name;
        ASSERT_EQ(server_.Requests().size(), before + 1) << c.name;
        std::string request = server_.Requests().back();
        std::size_t headEnd = request.find("\r\n\r\n") + 4;
        std::string head = request.substr(0, headEnd);
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(c.bytes.size()) + "\r\n"),
                  std::string::npos)
            << c.name;
        EXPECT_NE(head.find("\r\nContent-Md5: " + c.md5 + "\r\n"), std::string::npos) << c.name;
        EXPECT_TRUE(request.substr(headEnd) == c.bytes) << c.name;
    }
}

TEST_F(HttpFront, BodyTextIsDataWhenSaidSoOrWhenNoFileHasThatName) {
    testsupport::ScratchFolder scratch;
    const std::string file = scratch.Write("file", "file content");
    struct Case {
        std::string bodyOrFile;
        bool isData;
        std::string sent;
    } cases[] = {
        {file, true, file},
        {file + ".missing", false, file + ".missing"},
        {file, false, "file content"},
    };
    for (const Case &c : cases) {
        Waiter waiter;
        front_.Post(Origin() + "/k", c.bodyOrFile, waiter.Callback(), c.isData);
        waiter.Wait();
        std::string request = server_.Requests().back();
        EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), c.sent) << c.bodyOrFile;
    }
}

TEST_F(HttpFront, ResponsesOfAnyStatusArriveWithHeadersAndBody) {
    server_.Push(testsupport::Answer(403, "<Error>denied</Error>",
                                     "ETag: \"e1\"\r\nx-oss-request-id: R1\r\n"));
    server_.Push({testsupport::ReadRequest(),
                  testsupport::Send("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")});
    Waiter denied, deleted;
    front_.Get(Origin() + "/k", denied.Callback());
    Reply reply = denied.Wait();
    EXPECT_EQ(
        reply.headers,
        (HeaderMap{{"responeCode", "403"}, {"ETag", "\"e1\""}, {"id", "R1"}, {"Length", "21"}}));
    EXPECT_EQ(reply.body, "<Error>denied</Error>");
    EXPECT_EQ(reply.terminator, '\0');

    front_.Delete(Origin() + "/k", deleted.Callback());
    reply = deleted.Wait();
    EXPECT_EQ(reply.headers.at("responeCode"), "204");
    EXPECT_EQ(reply.headers.at("Length"), "0");
    EXPECT_TRUE(reply.hasBody);
    EXPECT_EQ(reply.length, 0u);
}

TEST_F(HttpFront, Utf8BodiesAreConvertedOnlyForTheTwoUsualSpellings) {
    // "<Key>中</Key>" in UTF-8; its GBK form is two bytes shorter.
    const std::string utf8 = "<Key>\xe4\xb8\xad</Key>";
    const std::string gbk = "<Key>\xd6\xd0</Key>";
    struct Case {
        std::string charset;
        std::string body;
        std::size_t length;
    } cases[] = {
        {"charset=UTF-8", gbk, gbk.size() + 1},
        {"charset=utf-8", gbk, gbk.size() + 1},
        {"charset=Utf-8", utf8, utf8.size()},
    };
    for (const Case &c : cases) {
        server_.Push(
            testsupport::Answer(200, utf8, "Content-Type: application/xml; " + c.charset + "\r\n"));
        Waiter waiter;
        front_.Get(Origin() + "/", waiter.Callback());
        Reply reply = waiter.Wait();
        EXPECT_EQ(reply.length, c.length) << c.charset;
        EXPECT_EQ(reply.body, c.body + std::string(c.length - c.body.size(), '\0')) << c.charset;
        EXPECT_EQ(reply.terminator, '\0') << c.charset;
        // The decision travels with the headers, so nobody converts twice.
        EXPECT_EQ(reply.headers.count(kBodyConvertedKey), c.body == gbk ? 1u : 0u) << c.charset;
    }
}

TEST_F(HttpFront, FailedExchangeGivesOnlyTheMinusOneCode) {
    std::string origin;
    {
        ScriptedServer gone;
        origin = "http://localhost:" + std::to_string(gone.port());
    }
    Waiter waiter;
    testing::internal::CaptureStderr();
    front_.Get(origin + "/k", waiter.Callback());
    Reply reply = waiter.Wait();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.headers, (HeaderMap{{"responeCode", "-1"}}));
    EXPECT_FALSE(reply.hasBody);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_EQ(waiter.calls(), 1);
}

TEST_F(HttpFront, FileShorterThanTheRangeFailsWithoutSendingAnything) {
    testsupport::ScratchFolder scratch;
    Waiter waiter;
    front_.Put(Origin() + "/k", scratch.Write("file", "only ten b"), "", waiter.Callback(), false,
               5, 6);
    Reply reply = waiter.Wait();
    EXPECT_EQ(reply.headers, (HeaderMap{{"responeCode", "-1"}}));
    EXPECT_FALSE(reply.hasBody);
    EXPECT_EQ(server_.FinishedConnections(), 0);
    EXPECT_TRUE(server_.Requests().empty());
}

// Files under /proc report a size of 0 and hold text: their bytes are not
// what the size says, so nothing is sent rather than an empty body.
TEST_F(HttpFront, FileWithMoreBytesThanItsSizeFailsWithoutSendingAnything) {
    Waiter waiter;
    front_.Put(Origin() + "/k", "/proc/self/status", "", waiter.Callback(), false, 0, 0);
    Reply reply = waiter.Wait();
    EXPECT_EQ(reply.headers, (HeaderMap{{"responeCode", "-1"}}));
    EXPECT_EQ(server_.FinishedConnections(), 0);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpFront, CallbackStillArrivesWhenTheFrontIsGoneFirst) {
    server_.Push({testsupport::ReadRequest(), testsupport::Pause(50ms),
                  testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate")});
    Waiter waiter;
    {
        TestHttp shortLived("AKID", "SECRET");
        shortLived.Get(Origin() + "/k", waiter.Callback());
    }
    Reply reply = waiter.Wait();
    EXPECT_EQ(reply.headers.at("responeCode"), "200");
    EXPECT_EQ(reply.body, "late");
}

ServiceSettings V4Settings() {
    ServiceSettings settings;
    settings.endpoint = "storage.test";  // so "localhost" is a bucket host
    settings.region = "cn-hangzhou";
    settings.signature = SignatureVersion::V4;
    return settings;
}

// The instant an x-oss-date value names.
std::time_t InstantOf(const std::string &dateTime) {
    std::tm utc{};
    EXPECT_NE(strptime(dateTime.c_str(), "%Y%m%dT%H%M%SZ", &utc), nullptr) << dateTime;
    return timegm(&utc);
}

TEST_F(HttpFront, V4SettingsSignEachRequestWithOneInstantForBothDates) {
    TestHttp front("AKID", "SECRET", V4Settings());
    struct Case {
        const char *name;
        std::function<void(CHttp &, ResponseCallback)> send;
        std::string method, target, contentType, md5, body;
    } cases[] = {
        {"GET",
         [this](CHttp &f, ResponseCallback cb) {
             f.Get(Origin() + "/?max-keys=100&prefix=a%2F", cb);
         },
         "GET", "/?max-keys=100&prefix=a%2F", "", "", ""},
        {"PUT",
         [this](CHttp &f, ResponseCallback cb) {
             f.Put(Origin() + "/a%20b", "hello", "text/plain", cb, true, 0, 0);
         },
         "PUT", "/a%20b", "text/plain", "XUFAKrxLKna5cZ2REBfFkg==", "hello"},
    };
    for (const Case &c : cases) {
        Waiter waiter;
        c.send(front, waiter.Callback());
        EXPECT_EQ(waiter.Wait().headers.at("responeCode"), "200") << c.name;
        std::string request = server_.Requests().back();
        boost::smatch match;
        ASSERT_TRUE(boost::regex_search(request, match,
                                        boost::regex("\r\nx-oss-date: ([0-9]{8}T[0-9]{6}Z)\r\n")))
            << request;
        std::time_t instant = InstantOf(match[1].str());
        EXPECT_EQ(DateOf(request), GmtDate(instant)) << c.name;
        // The whole head is the V4 head of that instant, for this host and target.
        std::string authority = "localhost:" + std::to_string(server_.port());
        EXPECT_EQ(request, BuildRequestHeadV4({"AKID", "SECRET"}, "cn-hangzhou", "storage.test",
                                              c.method, authority, c.target, c.contentType,
                                              c.body.size(), c.md5, instant) +
                               c.body)
            << c.name;
    }
}

TEST_F(HttpFront, UnusableSettingsFailEveryVerbWithoutReadingOrSending) {
    ServiceSettings broken = V4Settings();
    broken.error = "OSSBRIDGE_SIGNATURE is neither v1 nor v4";
    TestHttp front("AKID", "SECRET", broken);
    testsupport::ScratchFolder scratch;
    const std::string file = scratch.Write("file", "file content");
    Waiter get, put, post, remove;
    front.Get(Origin() + "/", get.Callback());
    front.Put(Origin() + "/k", file, "", put.Callback(), false, 0, 0);
    front.Post(Origin() + "/?delete", "<Delete/>", post.Callback(), true);
    front.Delete(Origin() + "/k", remove.Callback());
    for (Waiter *waiter : {&get, &put, &post, &remove}) {
        Reply reply = waiter->Wait();
        EXPECT_EQ(reply.headers, (HeaderMap{{"responeCode", "-1"}}));
        EXPECT_FALSE(reply.hasBody);
        EXPECT_EQ(waiter->calls(), 1);
    }
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(server_.FinishedConnections(), 0);
}

TEST(HttpFrontTls, HttpsAddressWithPortVerifiesTheNameWithoutIt) {
    const httptest::Certificates &certificates = httptest::TestCertificates();
    ScriptedServer server(certificates.trusted.server);
    server.SetFallback(testsupport::Answer(200, "over tls"));
    TestHttp front("AKID", "SECRET");
    Waiter waiter;
    front.Get("https://localhost:" + std::to_string(server.port()) + "/k", waiter.Callback());
    Reply reply = waiter.Wait();
    EXPECT_EQ(reply.headers.at("responeCode"), "200");
    EXPECT_EQ(reply.body, "over tls");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(
        server.Requests()[0].find("\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n"),
        std::string::npos);
}

}  // namespace
