// Hostile answers to the storage requests, through the REST layer and the
// real transport: a listing of 100 MB with a million entries, bodies made to
// make the response patterns backtrack, interim answers before the final one
// and a refusal sent before an upload's body was read. Each request reports
// exactly once within the hang bound, without unbounded memory.
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile/hostile_server.h"
#include "hostile/outcome.h"
#include "http/http.h"
#include "http/io_pool.h"
#include "rest/object_list.h"
#include "rest/oss_api.h"
#include "rest/service_constants.h"
#include "support/opened_file.h"
#include "support/scratch_folder.h"
#include "support/test_fronts.h"

namespace hostile {
namespace {

// The real front, with every service address sent to the hostile server.
class RedirectingHttp : public TestHttp {
public:
    explicit RedirectingHttp(std::string origin)
        : TestHttp("hostile-id", "hostile-secret"), origin_(std::move(origin)) {}
    // The request's own target, sent to the origin.
    void Send(const HttpRequest &request, ResponseCallback callback) override {
        CHttp::Request(request.verb, origin_ + RequestTarget(request), request.body.bytes,
                       request.contentType, std::move(callback), true, 0, 0);
    }

private:
    std::string origin_;
};

struct Report {
    bool completed = false;
    int calls = 0;
    int code = 0;
    std::string message;
    std::size_t items = 0;
    std::string firstKey;  // of a listing
    std::uint64_t peakGrowth = 0;
};

enum class Request { List, Buckets, InitiateUpload, PutObject };

// localPath: the file a PutObject sends.
Report Ask(const HostileServer &server, Request request, const std::string &localPath = "") {
    auto completion = std::make_shared<Completion>();
    auto report = std::make_shared<Report>();
    ResultCallback callback = [=](int code, const std::string &message, void *data) {
        report->code = code;
        report->message = message.substr(0, 64);
        if (request == Request::List && data) {
            const auto &items = static_cast<objectList *>(data)->items;
            report->items = items.size();
            if (!items.empty()) report->firstKey = items.front()->key;
        }
        if (request == Request::Buckets && data)
            report->items = static_cast<std::vector<std::string> *>(data)->size();
        completion->Done();
    };
    PeakGrowth growth;
    {
        auto api = std::make_shared<COssApi>(std::make_unique<RedirectingHttp>(server.Origin()));
        switch (request) {
            case Request::List:
                api->ListObjects("bucket", callback, "dir/", "/", "", "100", nullptr);
                break;
            case Request::Buckets:
                api->ListBuckets(callback);
                break;
            case Request::InitiateUpload:
                api->InitiateMultipartUpload("bucket", "dir/big.bin", callback);
                break;
            case Request::PutObject:
                api->PutObject("bucket", testsupport::OpenedFile(localPath), "dir/big.bin",
                               callback);
                break;
        }
        report->completed = completion->Wait();
    }
    report->peakGrowth = growth.Bytes();
    // Once the pool is idle no report is still to come.
    EXPECT_TRUE(IoPool::Instance().WaitIdle(kHangBound));
    report->calls = completion->Calls();
    return *report;
}

std::string Entry(std::uint64_t n) {
    std::string key = "dir/object-" + std::to_string(n);
    return "<Contents><Key>" + key +
           "</Key><LastModified>2024-01-02T03:04:05.000Z</LastModified>"
           "<ETag>\"5EB63BBBE01EEED093CB22BB8F5ACDC3\"</ETag><Size>1</Size></Contents>";
}

std::string Entries(std::uint64_t &next, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += Entry(next++);
    return text;
}

const char kListingStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult><Name>bucket</Name>"
    "<Prefix>dir/</Prefix><Marker></Marker><MaxKeys>100</MaxKeys><Delimiter>/</Delimiter>"
    "<IsTruncated>false</IsTruncated>";
constexpr std::uint64_t kMillion = 1000000;

// A million entries, about 180 MB, framed by Content-Length or chunked.
void SendHugeListing(Connection &c, bool chunked) {
    std::uint64_t next = 0;
    std::string tail = "</ListBucketResult>";
    std::uint64_t size = sizeof kListingStart - 1 + tail.size();
    for (std::uint64_t n = 0; n < kMillion; ++n) size += Entry(n).size();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                    : "Content-Length: " + std::to_string(size) + "\r\n\r\n";
    auto frame = [&](const std::string &data) {
        if (!chunked) return data;
        char length[32];
        std::snprintf(length, sizeof length, "%zx\r\n", data.size());
        return length + data + "\r\n";
    };
    if (!c.Send(head + frame(kListingStart))) return;
    while (next < kMillion) {
        if (!c.Send(frame(Entries(next, 1000)))) return;
    }
    c.Send(frame(tail) + (chunked ? "0\r\n\r\n" : ""));
}

TEST(RestHostile, ListingOfAMillionEntriesIsRefusedAsNoResponse) {
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        HostileServer server([&](Connection &c) { SendHugeListing(c, chunked); }, kMemoryBound);
        ASSERT_NE(server.port(), 0);
        Report report = Ask(server, Request::List);
        ASSERT_TRUE(report.completed);
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.code, kNoResponse);
        EXPECT_EQ(report.message, kConnectionError);
        EXPECT_FALSE(server.MemoryExceeded());
        EXPECT_LT(report.peakGrowth, kMemoryBound);
    }
}

// Answers 200 with the body, framed by Content-Length.
HostileServer::Behaviour Answer(std::string body) {
    return [body = std::move(body)](Connection &c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
    };
}

std::string Repeat(const std::string &piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

constexpr std::size_t kHostileBody = 12 << 20;

struct BacktrackCase {
    const char *name;
    Request request;
    std::string body;
};
void PrintTo(const BacktrackCase &c, std::ostream *out) { *out << c.name; }

const BacktrackCase kBacktrackCases[] = {
    {"ContentsNeverClosed", Request::List, Repeat("<Contents>", kHostileBody)},
    {"KeysWithoutTheirOtherFields", Request::List,
     "<Contents>" + Repeat("<Key>k</Key>", kHostileBody) + "</Contents>"},
    {"KeyNeverClosed", Request::List, "<Contents>" + Repeat("<Key>", kHostileBody) + "</Contents>"},
    {"CommonPrefixesNeverClosed", Request::List,
     Repeat("<CommonPrefixes><Prefix>p</Prefix>", kHostileBody)},
    {"PrefixesInOneUnclosedFolder", Request::List,
     "<CommonPrefixes>" + Repeat("<Prefix>", kHostileBody)},
    {"NamesNeverClosed", Request::Buckets, Repeat("<Name>", kHostileBody)},
    {"UploadIdNeverClosed", Request::InitiateUpload, Repeat("<UploadId>", kHostileBody)},
};

class RestBacktracking : public ::testing::TestWithParam<BacktrackCase> {};

// Nothing in these bodies is a complete element: the answer came (status
// 200) and lists nothing.
TEST_P(RestBacktracking, ReportsOnceWithinTheBound) {
    HostileServer server(Answer(GetParam().body), kMemoryBound);
    ASSERT_NE(server.port(), 0);
    Report report = Ask(server, GetParam().request);
    ASSERT_TRUE(report.completed) << "no report within the hang bound";
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.code, 200);
    EXPECT_EQ(report.items, 0u);
    EXPECT_LT(report.peakGrowth, kMemoryBound);
}

INSTANTIATE_TEST_SUITE_P(Bodies, RestBacktracking, ::testing::ValuesIn(kBacktrackCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Heads that spell the charset oddly, or repeat the last word of its header
// name: the key 测试.txt comes back in GBK, converted once, never as "????".
TEST(RestHostile, ListingKeysAreConvertedToGbkExactlyOnceWhateverTheHead) {
    const std::string body = std::string(kListingStart) +
                             "<Contents><Key>dir/\xe6\xb5\x8b\xe8\xaf\x95.txt</Key>"
                             "<LastModified>2024-01-02T03:04:05.000Z</LastModified>"
                             "<Size>1</Size></Contents></ListBucketResult>";
    const char *heads[] = {
        "Content-Type: application/xml; charset=UTF-8\r\n",
        "Content-Type:application/xml; charset=UTF-8\r\n",
        "Content-Type: application/xml; charset=UTF-8\r\nX-Extra-Type: text/plain\r\n",
        "X-Meta-Type: charset=UTF-8\r\nContent-Type: application/xml\r\n",
        "Content-Type: application/xml\r\nX-Note: charset=utf-8\r\n",
        "Content-Type: application/xml\r\n",
        "Content-Type: application/xml; charset=Utf-8\r\n",
    };
    for (const char *head : heads) {
        SCOPED_TRACE(head);
        HostileServer server([&](Connection &c) {
            c.Send("HTTP/1.1 200 OK\r\n" + std::string(head) +
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        });
        ASSERT_NE(server.port(), 0);
        Report report = Ask(server, Request::List);
        ASSERT_TRUE(report.completed);
        EXPECT_EQ(report.code, 200);
        EXPECT_EQ(report.items, 1u);
        EXPECT_EQ(report.firstKey, "dir/\xb2\xe2\xca\xd4.txt");
    }
}

// A listing of one key, as a complete answer.
std::string OneKeyListing() {
    std::uint64_t next = 0;
    std::string body = std::string(kListingStart) + Entries(next, 1) + "</ListBucketResult>";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Interim answers come before the final one, asked for or not: the listing
// is the final answer.
TEST(RestHostile, ListingAfterInterimAnswersIsTheListing) {
    HostileServer server([](Connection &c) {
        c.Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + OneKeyListing());
    });
    ASSERT_NE(server.port(), 0);
    Report report = Ask(server, Request::List);
    ASSERT_TRUE(report.completed);
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.code, 200);
    EXPECT_EQ(report.items, 1u);
    EXPECT_EQ(report.firstKey, "dir/object-0");
}

// A server that refuses an upload from its head and closes without reading
// the body: the upload hears the refusal, and the file goes once, on a new
// connection as on a kept one. (The write's failure on a kept connection
// used to send the file again on a new one and end as unanswered.)
TEST(RestHostile, UploadRefusedBeforeItsBodyWasReadHearsTheRefusal) {
    testsupport::ScratchFolder scratch;
    const std::string path = scratch.Write("big.bin", std::string(32 << 20, 'u'));
    const std::string refusal =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code></Error>";
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept connection" : "new connection");
        auto connections = std::make_shared<std::atomic<int>>(0);
        auto uploads = std::make_shared<std::atomic<int>>(0);
        HostileServer server([&refusal, connections, uploads](Connection &c) {
            ++*connections;
            // A listing first leaves the connection kept for the upload.
            while (c.head().compare(0, 4, "GET ") == 0) {
                if (!c.Send(OneKeyListing()) || !c.ReadHead()) return;
            }
            ++*uploads;
            c.Send("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(refusal.size()) + "\r\n\r\n" + refusal);
        });
        ASSERT_NE(server.port(), 0);
        if (kept) {
            ASSERT_EQ(Ask(server, Request::List).code, 200);
        }
        Report report = Ask(server, Request::PutObject, path);
        ASSERT_TRUE(report.completed);
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.code, 403);
        EXPECT_EQ(uploads->load(), 1);
        EXPECT_EQ(connections->load(), 1);
    }
}

}  // namespace
}  // namespace hostile
