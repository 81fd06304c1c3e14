// The REST client through the real transport against the local storage
// service: what arrives there (decoded keys, signed resources) and what the
// caller hears back.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/object_urls.h"
#include "support/opened_file.h"
#include "support/scratch_folder.h"
#include "support/service_test.h"
#include "support/test_fronts.h"
#include "rest/oss_api.h"
#include "tests/rest/results.h"

namespace {

const char kBucket[] = "rest-e2e";
// "报告" in GBK and UTF-8.
const std::string kReportGbk = "\xb1\xa8\xb8\xe6";
const std::string kReportUtf8 = "\xe6\x8a\xa5\xe5\x91\x8a";

// Waits for the one callback of a request; the limit only guards against a
// hang, it measures nothing.
class Reply {
public:
    ResultCallback Plain() { return Wrap(results_.Plain()); }
    ResultCallback Listing() { return Wrap(results_.Listing()); }
    ResultCallback BucketNames() { return Wrap(results_.BucketNames()); }

    Outcome Wait() {
        EXPECT_EQ(done_.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(results_.calls.size(), 1u);
        return results_.calls.empty() ? Outcome{} : results_.calls[0];
    }

private:
    ResultCallback Wrap(ResultCallback record) {
        return [this, record](int code, const std::string &message, void *data) {
            record(code, message, data);
            if (results_.calls.size() == 1) done_.set_value();
        };
    }

    Results results_;
    std::promise<void> done_;
};

class RestServiceTest : public ossbridge_e2e::LocalServiceTest {
protected:
    std::shared_ptr<COssApi> Client(const std::string &secret = "test-secret") {
        return std::make_shared<COssApi>(std::make_unique<TestHttp>("test-id", secret));
    }

    std::string LocalFile(const std::string &name, const std::string &bytes) {
        return scratch_.Write(name, bytes);
    }

    std::vector<ossbridge_e2e::LoggedRequest> Requests() { return service().Requests(); }

private:
    testsupport::ScratchFolder scratch_;
};

TEST_F(RestServiceTest, ListingJoinsPagesInServiceOrder) {
    std::vector<std::string> keys;
    for (int i = 0; i < 250; ++i) {
        keys.push_back("dir/k" + std::to_string(1000 + i));
        ASSERT_TRUE(service().PutObject(kBucket, keys.back(), "x"));
    }
    ASSERT_TRUE(service().PutObject(kBucket, "dir/sub/inner", "y"));
    Reply reply;
    Client()->ListObjects(kBucket, reply.Listing(), "dir/", "/", "", "100", nullptr);
    Outcome outcome = reply.Wait();

    EXPECT_EQ(outcome.code, 200);
    ASSERT_EQ(outcome.items.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(outcome.items[i].key, keys[i]);
    EXPECT_EQ(outcome.prefixes, std::vector<std::string>{"dir/sub/"});
    std::vector<ossbridge_e2e::LoggedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/?max-keys=100&prefix=dir%2F&delimiter=%2F");
    EXPECT_EQ(requests[1].target, "/?max-keys=100&prefix=dir%2F&delimiter=%2F&marker=dir%2Fk1099");
    for (const auto &request : requests) {
        EXPECT_EQ(request.auth, "ok");
        EXPECT_EQ(request.resource, std::string("/") + kBucket + "/");
    }
}

// Keys with characters that mean something in an address, and GBK text.
TEST_F(RestServiceTest, SpecialKeysRoundTripThroughPutListAndDelete) {
    const std::string folder = "docs/" + kReportGbk + " a+b&c#%?=/";
    const std::string key = folder + "x y.txt";
    const std::string keyUtf8 = "docs/" + kReportUtf8 + " a+b&c#%?=/x y.txt";
    std::shared_ptr<COssApi> client = Client();

    Reply put;
    client->PutObject(kBucket, testsupport::OpenedFile(LocalFile("x y.txt", "hello")), key,
                      put.Plain());
    Outcome stored = put.Wait();
    EXPECT_EQ(stored.code, 200);
    EXPECT_EQ(stored.message.front(), '"') << "the ETag keeps its quotes";
    EXPECT_EQ(service().GetObject(kBucket, keyUtf8), std::optional<std::string>("hello"));
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests().back().resource, std::string("/") + kBucket + "/" + keyUtf8);
    EXPECT_EQ(Requests().back().auth, "ok");

    Reply list;
    client->ListObjects(kBucket, list.Listing(), folder, "/", "", "100", nullptr);
    Outcome listed = list.Wait();
    EXPECT_EQ(listed.code, 200);
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0].key, key);
    EXPECT_EQ(listed.items[0].size, 5);

    Reply removed;
    client->DeleteMultipleObjects(kBucket, {key, "docs/never <there>"}, removed.Plain());
    EXPECT_EQ(removed.Wait().code, 200);
    EXPECT_TRUE(service().Keys(kBucket).empty());
}

TEST_F(RestServiceTest, MultipartUploadAssemblesThePartsInOrder) {
    const std::uint64_t partSize = 1048576;
    std::string bytes(partSize + 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    std::string path = LocalFile("big.bin", bytes);
    const std::string key = "big/" + kReportGbk + ".bin";
    std::shared_ptr<COssApi> client = Client();

    Reply started;
    client->InitiateMultipartUpload(kBucket, key, started.Plain());
    Outcome upload = started.Wait();
    ASSERT_EQ(upload.code, 200);
    ASSERT_FALSE(upload.message.empty());
    EXPECT_EQ(upload.message.find('<'), std::string::npos) << upload.message;

    std::vector<std::string> etags;
    for (int part = 0; part < 2; ++part) {
        Reply sent;
        std::uint64_t offset = part * partSize;
        client->UploadPart(kBucket, key, testsupport::OpenedFile(path), upload.message, part,
                           offset, part == 0 ? partSize : 0, sent.Plain());
        Outcome outcome = sent.Wait();
        ASSERT_EQ(outcome.code, 200);
        etags.push_back(outcome.message);
    }
    Reply completed;
    client->CompleteMultipartUpload(kBucket, key, upload.message, etags, completed.Plain());
    EXPECT_EQ(completed.Wait().code, 200);
    EXPECT_EQ(service().GetObject(kBucket, "big/" + kReportUtf8 + ".bin"),
              std::optional<std::string>(bytes));
    // The signature covers the decoded key and the sub-resources.
    std::vector<ossbridge_e2e::LoggedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::string resource = std::string("/") + kBucket + "/big/" + kReportUtf8 + ".bin";
    EXPECT_EQ(requests[0].resource, resource + "?uploads");
    EXPECT_EQ(requests[1].resource, resource + "?partNumber=1&uploadId=" + upload.message);
    EXPECT_EQ(requests[3].resource, resource + "?uploadId=" + upload.message);
    for (const auto &request : requests) EXPECT_EQ(request.auth, "ok") << request.target;
}

TEST_F(RestServiceTest, BucketListSignsTheServiceItself) {
    Reply reply;
    Client()->ListBuckets(reply.BucketNames());
    Outcome outcome = reply.Wait();
    EXPECT_EQ(outcome.code, 200);
    EXPECT_EQ(outcome.names, std::vector<std::string>{kBucket});
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].resource, "/");
    EXPECT_EQ(Requests()[0].auth, "ok");
}

TEST_F(RestServiceTest, RefusedSignatureComesBackAsTheServiceError) {
    Reply reply;
    Client("wrong-secret")->ListObjects(kBucket, reply.Listing(), "", "/", "", "100", nullptr);
    Outcome outcome = reply.Wait();
    EXPECT_EQ(outcome.code, 403);
    EXPECT_NE(outcome.message.find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos)
        << outcome.message;
    EXPECT_TRUE(outcome.items.empty());
}

TEST_F(RestServiceTest, DroppedSecondPageEndsTheListingWithoutAList) {
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(service().PutObject(kBucket, "k" + std::to_string(1000 + i), "x"));
    }
    // The second page is dropped, and so is its one resend: a request on a
    // kept connection that ends unanswered goes once more on a new one.
    ossbridge_e2e::FaultRule drop;
    drop.method = "GET";
    drop.nth = 2;
    drop.times = 2;
    drop.action = ossbridge_e2e::FaultRule::Action::kClose;
    ASSERT_TRUE(service().AddFault(drop));
    Reply reply;
    Client()->ListObjects(kBucket, reply.Listing(), "", "/", "", "100", nullptr);
    Outcome outcome = reply.Wait();
    EXPECT_EQ(outcome.code, -1);
    EXPECT_EQ(outcome.message, "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3");
    EXPECT_FALSE(outcome.hasData);
}

}  // namespace
