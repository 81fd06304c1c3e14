// Upload and deletion answers as the caller hears them.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/opened_file.h"
#include "tests/rest/results.h"

namespace {

// "连接错误"
const std::string kConnectionError = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";

struct AnswerCase {
    const char *name;
    std::function<void(COssApi &, ResultCallback)> send;
    std::string status;
    HeaderMap headers;
    const std::string *body;
    int code;
    std::string message;
};

const std::string kInitiated =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult>\n"
    "<Bucket>photos</Bucket><Key>big</Key><UploadId>0004B99&amp;B</UploadId>\n"
    "</InitiateMultipartUploadResult>";
const std::string kErrorDocument =
    "<Error><Code>NoSuchUpload</Code><Message>gone</Message></Error>";
const std::string kCompleted =
    "<CompleteMultipartUploadResult><ETag>\"X-2\"</ETag>"
    "</CompleteMultipartUploadResult>";

void Initiate(COssApi &api, ResultCallback cb) { api.InitiateMultipartUpload("photos", "big", cb); }
void Put(COssApi &api, ResultCallback cb) {
    // Any readable file will do; the answer is what is under test.
    api.PutObject("photos", testsupport::OpenedFile("/proc/self/cmdline"), "k", cb);
}
void Complete(COssApi &api, ResultCallback cb) {
    api.CompleteMultipartUpload("photos", "big", "up", {"\"A\""}, cb);
}
void Delete(COssApi &api, ResultCallback cb) { api.DeleteMultipleObjects("photos", {"k"}, cb); }

TEST(UploadHandlers, EachAnswerGivesItsCodeAndMessage) {
    const std::vector<AnswerCase> cases = {
        {"PutETagKeepsItsQuotes", Put, "200", {{"ETag", "\"5B3F\""}}, &kCompleted, 200, "\"5B3F\""},
        {"PutWithoutETagIsEmpty", Put, "200", {}, nullptr, 200, ""},
        {"PutWithoutResponse", Put, "-1", {}, nullptr, -1, ""},
        {"PutErrorStatusPassesOn", Put, "403", {}, &kErrorDocument, 403, ""},
        {"UploadIdIsDecoded", Initiate, "200", {}, &kInitiated, 200, "0004B99&B"},
        {"UploadStartWithoutUploadIdShowsTheBody",
         Initiate,
         "404",
         {},
         &kErrorDocument,
         404,
         kErrorDocument},
        {"UploadStartWithoutBody", Initiate, "200", {}, nullptr, 200, ""},
        {"UploadStartWithoutResponse", Initiate, "-1", {}, nullptr, -1, kConnectionError},
        {"CompletionBodyIsTheMessage", Complete, "200", {}, &kCompleted, 200, kCompleted},
        {"CompletionWithoutBody", Complete, "200", {}, nullptr, 200, ""},
        {"CompletionWithoutResponse", Complete, "-1", {}, nullptr, -1, ""},
        {"DeletionBodyIsTheMessage", Delete, "400", {}, &kErrorDocument, 400, kErrorDocument},
        {"DeletionWithoutBody", Delete, "204", {}, nullptr, 204, ""},
        {"DeletionWithoutResponse", Delete, "-1", {}, nullptr, -1, ""},
        {"StatusThatIsNoNumberCountsAsNoResponse", Delete, "HTTP", {}, nullptr, -1, ""},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        Results results;
        c.send(*client.api, results.Plain());
        ASSERT_EQ(client.front->sent.size(), 1u);
        client.front->Answer(0, c.status, c.body, c.headers);
        ASSERT_EQ(results.calls.size(), 1u);
        EXPECT_EQ(results.calls[0].code, c.code);
        EXPECT_EQ(results.calls[0].message, c.message);
        EXPECT_FALSE(results.calls[0].hasData);
    }
}

TEST(ClientLifetime, ClientOutlivesItsOwnerWhileARequestRuns) {
    FakeClient client;
    Results results;
    std::weak_ptr<COssApi> watch = client.api;
    client.api->ListObjects("photos", results.Listing(), "", "/", "", "100", nullptr);
    client.api.reset();
    ASSERT_FALSE(watch.expired());
    // The handler pages on through the same client, which is still alive.
    client.front->Answer(0, "200", std::string("<NextMarker>a</NextMarker>"));
    ASSERT_FALSE(watch.expired());
    ASSERT_EQ(client.front->sent.size(), 2u);
    EXPECT_EQ(client.front->sent[1].address,
              "https://photos.oss-cn-hangzhou.aliyuncs.com/"
              "?max-keys=100&prefix=&delimiter=%2F&marker=a");
    // Answering the last request releases the client: keep its front alive
    // past that by taking the callback out first.
    ResponseCallback last = std::move(client.front->sent[1].callback);
    client.front->sent.clear();
    last(HeaderMap{{"responeCode", "200"}}, nullptr, 0);
    last = nullptr;
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_EQ(results.calls[0].code, 200);
}

TEST(ClientLifetime, ACallbackThatThrowsIsCalledOnceAndStopsThere) {
    FakeClient client;
    int calls = 0;
    client.api->ListBuckets([&](int, const std::string &, void *) {
        ++calls;
        throw std::runtime_error("host fault");
    });
    EXPECT_NO_THROW(client.front->Answer(0, "200", std::string("<Name>a</Name>")));
    EXPECT_EQ(calls, 1);
}

}  // namespace
