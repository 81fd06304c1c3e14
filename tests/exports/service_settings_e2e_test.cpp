// The exports against a local service that, like a bucket made after
// HMAC-SHA1 was withdrawn, takes only V4 signatures for its region, reached
// under a regional endpoint name: every operation works and signs V4; a
// login for another region or with V1 fails each operation with its code
// and sends each request once; unusable settings send nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_dir.h"
#include "common/run_log.h"
#include "http/io_pool.h"
#include "ossbridge.h"
#include "support/environment_setting.h"
#include "support/each_operation.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/service_test.h"

namespace {

using ossbridge_e2e::LoggedRequest;
using testsupport::HostEvent;
using testsupport::HostLog;
using testsupport::OperationsHeard;
using testsupport::RunEachOperationOnce;

constexpr char kEndpoint[] = "oss-cn-hangzhou.aliyuncs.com";
constexpr char kBucket[] = "v4bkt";
constexpr std::uint64_t MiB = 1048576;
// Longest wait for the last exchanges at the end of a test.
constexpr std::chrono::seconds kQuietBound{120};

std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The settings are read at login, so each test sets them and then logs in.
class V4E2e : public ossbridge_e2e::LocalServiceTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {kBucket};
        options.endpoint = kEndpoint;
        options.region = "cn-hangzhou";
        options.signatures = "v4";
        return options;
    }

    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        // The region comes from the endpoint's name, and with it V4.
        endpoint_.emplace("OSSBRIDGE_ENDPOINT", kEndpoint);
        region_.emplace("OSSBRIDGE_REGION", nullptr);
        signature_.emplace("OSSBRIDGE_SIGNATURE", nullptr);
        pageKeys_.emplace("OSSBRIDGE_LIST_PAGE_KEYS", nullptr);
    }
    void TearDown() override {
        LogOut_Oss();
        EXPECT_TRUE(IoPool::Instance().WaitIdle(kQuietBound)) << "exchanges still under way";
        HostLog::Clear();
        pageKeys_.reset();
        signature_.reset();
        region_.reset();
        endpoint_.reset();
        LocalServiceTest::TearDown();
    }

    void LogIn() {
        LogOut_Oss();
        ASSERT_EQ(Login_Oss("test-id", "test-secret"), 0);
        ASSERT_EQ(ReSetOssWork(), 0);
        HostLog::Clear();
        service().ClearRequests();
    }

    std::string MakeFile(const std::string &relative, std::size_t size) {
        std::string bytes = Bytes(size, static_cast<unsigned>(size + relative.size()));
        std::string path = scratch_.Write(relative, bytes);
        contents_[path] = bytes;
        return path;
    }

    void ExpectStored(const std::string &key, const std::string &path) {
        std::optional<std::string> stored = service().GetObject(kBucket, key);
        ASSERT_TRUE(stored.has_value()) << key;
        EXPECT_TRUE(*stored == contents_[path]) << key;
    }

    // Every request so far was signed V4 and accepted.
    void ExpectAllSignedV4() {
        std::vector<LoggedRequest> requests = service().Requests();
        EXPECT_FALSE(requests.empty());
        for (const LoggedRequest &r : requests) {
            EXPECT_EQ(r.scheme, "v4") << r.method << " " << r.target;
            EXPECT_EQ(r.auth, "ok") << r.method << " " << r.target;
            EXPECT_EQ(r.Header("x-oss-content-sha256"), "UNSIGNED-PAYLOAD");
            EXPECT_FALSE(r.Header("Date").empty());
        }
    }

    int Upload(const std::string &path, const std::string &name, const std::string &prefix,
               UploadCallback callback = &HostLog::OnUpload) {
        return UpLoadOssFile(kBucket, prefix.c_str(), path.c_str(), name.c_str(), 1, 2, callback);
    }

    testsupport::ScratchFolder scratch_;
    std::map<std::string, std::string> contents_;
    // The settings of the whole test; a test may set its own over them.
    std::optional<testsupport::EnvironmentSetting> endpoint_;
    std::optional<testsupport::EnvironmentSetting> region_;
    std::optional<testsupport::EnvironmentSetting> signature_;
    std::optional<testsupport::EnvironmentSetting> pageKeys_;
};

TEST_F(V4E2e, BucketListAndPagedListingAreSignedV4) {
    for (int i = 0; i < 250; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/obj-%03d.txt", i);
        ASSERT_TRUE(service().PutObject(kBucket, name, "x"));
    }
    ASSERT_TRUE(service().PutObject(kBucket, "many/sub/inner.txt", "y"));
    LogIn();

    ASSERT_EQ(GetBucketList(5, 6, &HostLog::OnList), 0);
    std::vector<HostEvent> events = HostLog::WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text,
              "{\"data\":[{\"bucket\":\"v4bkt\"}],\"errorcode\":0,\"type\":\"bucketlist\"}\n");

    HostLog::Clear();
    ASSERT_EQ(GetObjectList(kBucket, "many/", 5, 6, &HostLog::OnList), 0);
    events = HostLog::WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    const std::string &document = events[0].text;
    EXPECT_EQ(document.rfind("{\"data\":[{\"filename\":\"sub/\"},{\"filename\":\"obj-000.txt\"", 0),
              0u)
        << document.substr(0, 200);
    EXPECT_NE(
        document.find("\"url\":\"http://v4bkt.oss-cn-hangzhou.aliyuncs.com/many/obj-249.txt\""),
        std::string::npos);
    std::size_t entries = 0;
    for (std::size_t at = document.find("\"filesize\""); at != std::string::npos;
         at = document.find("\"filesize\"", at + 1))
        ++entries;
    EXPECT_EQ(entries, 250u);

    std::vector<LoggedRequest> requests = service().Requests();
    ASSERT_EQ(requests.size(), 4u) << "one bucket list and three pages";
    EXPECT_EQ(requests[0].bucket, "");
    EXPECT_NE(requests[3].target.find("&marker="), std::string::npos);
    ExpectAllSignedV4();
}

TEST_F(V4E2e, SingleMultipartAndFolderUploadsStoreTheirBytes) {
    LogIn();
    std::string note = MakeFile("note b+c.txt", 1000);
    ASSERT_EQ(Upload(note, "note b+c.txt", "docs/"), OSS_OK);
    ASSERT_TRUE(HostLog::WaitForCode(OSS_UPLOAD_STORED));
    EXPECT_EQ(HostLog::Codes(),
              (std::vector<int>{OSS_UPLOAD_STARTED, OSS_UPLOAD_PROGRESS, OSS_UPLOAD_STORED}));
    ExpectStored("docs/note-b-c.txt", note);

    HostLog::Clear();
    std::string big = MakeFile("big.bin", 7 * MiB / 2);
    ASSERT_EQ(Upload(big, "big.bin", "docs/"), OSS_OK);
    ASSERT_TRUE(HostLog::WaitForCode(OSS_UPLOAD_STORED));
    std::vector<int> codes = HostLog::Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), OSS_UPLOAD_STARTED);
    EXPECT_EQ(codes.back(), OSS_UPLOAD_STORED);
    ExpectStored("docs/big.bin", big);

    std::vector<std::string> folder = {MakeFile("photos/a.jpg", 2000),
                                       MakeFile("photos/2026/雪.txt", 30),
                                       MakeFile("photos/2026/big.bin", MiB + 7)};
    HostLog::Clear();
    ASSERT_EQ(ReSetOssWork(), 0);
    ASSERT_EQ(Upload(scratch_.Path("photos"), "photos", "backup/"), OSS_OK);
    // A folder upload reports only its start: it is over when no exchange is.
    ASSERT_TRUE(IoPool::Instance().WaitIdle(kQuietBound));
    ExpectStored("backup/photos/a.jpg", folder[0]);
    ExpectStored("backup/photos/2026/雪.txt", folder[1]);
    ExpectStored("backup/photos/2026/big.bin", folder[2]);

    bool sawPart = false, sawStart = false, sawComplete = false;
    for (const LoggedRequest &r : service().Requests()) {
        sawPart |= r.target.find("partNumber=") != std::string::npos;
        sawStart |= r.target.find("?uploads") != std::string::npos;
        sawComplete |= r.method == "POST" && r.target.find("uploadId=") != std::string::npos;
    }
    EXPECT_TRUE(sawPart && sawStart && sawComplete);
    ExpectAllSignedV4();
}

TEST_F(V4E2e, StopEndsAMultipartUploadWithThirteen) {
    LogIn();
    UploadCallback stopOnProgress = [](int u1, int u2, int parts, int size, int code) {
        HostLog::OnUpload(u1, u2, parts, size, code);
        if (code == OSS_UPLOAD_PROGRESS) StopOssActive();
    };
    std::string big = MakeFile("big.bin", 10 * MiB);
    ASSERT_EQ(Upload(big, "big.bin", "docs/", stopOnProgress), OSS_OK);
    ASSERT_TRUE(HostLog::WaitForCode(OSS_UPLOAD_STOPPED));
    // Then every part in flight has ended: a second final code would be here.
    ASSERT_TRUE(IoPool::Instance().WaitIdle(kQuietBound));
    std::vector<int> codes = HostLog::Codes();
    EXPECT_EQ(codes.front(), OSS_UPLOAD_STARTED);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), OSS_UPLOAD_STOPPED), 1);
    EXPECT_FALSE(service().StatObject(kBucket, "docs/big.bin").has_value());
    ExpectAllSignedV4();
}

// The page size is invisible to the host but sets every listing page sent:
// the folder listing, the upload's look at its target and the deletion's
// check and folder expansion.
TEST_F(V4E2e, ListPageKeysSetEveryListingPageOfListingUploadAndDeletion) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/", ""));
    for (int i = 0; i < 15; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "docs/k%02d.txt", i);
        ASSERT_TRUE(service().PutObject(kBucket, name, "x"));
    }
    pageKeys_.emplace("OSSBRIDGE_LIST_PAGE_KEYS", "7");
    LogIn();
    ASSERT_EQ(GetObjectList(kBucket, "docs/", 1, 2, &HostLog::OnList), 0);
    std::vector<HostEvent> events = HostLog::WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    std::size_t entries = 0;
    for (std::size_t at = events[0].text.find("\"filesize\""); at != std::string::npos;
         at = events[0].text.find("\"filesize\"", at + 1))
        ++entries;
    // The folder's own marker object is not one of its entries.
    EXPECT_EQ(entries, 15u) << events[0].text;
    HostLog::Clear();
    std::string file = MakeFile("f.txt", 10);
    ASSERT_EQ(UpLoadOssFile(kBucket, "docs/", file.c_str(), "f.txt", 3, 4, &HostLog::OnUpload), 0);
    ASSERT_TRUE(HostLog::WaitForCode(OSS_UPLOAD_STORED));
    HostLog::Clear();
    ASSERT_EQ(DeleteOssFile(kBucket, "docs/", "", 5, 6, &HostLog::OnDelete), 0);
    EXPECT_EQ(HostLog::CodesOf(HostLog::WaitFor(1)), std::vector<int>{OSS_DELETE_DONE});
    EXPECT_TRUE(service().Keys(kBucket).empty());

    std::size_t pages = 0, later = 0;
    for (const LoggedRequest &r : service().Requests()) {
        if (r.method != "GET") continue;
        ++pages;
        if (r.target.find("&marker=") != std::string::npos) ++later;
        EXPECT_EQ(r.target.rfind("/?max-keys=7&", 0), 0u) << r.target;
    }
    // Three pages each for the listing, the upload and the deletion's check
    // of 16 keys, three for the expansion of 17.
    EXPECT_EQ(pages, 12u);
    EXPECT_EQ(later, 8u);
    ExpectAllSignedV4();
}

TEST_F(V4E2e, AListPageSizeOutOfRangeIsASettingError) {
    for (const char *keys : {"0", "1001", "many"}) {
        SCOPED_TRACE(keys);
        pageKeys_.emplace("OSSBRIDGE_LIST_PAGE_KEYS", keys);
        testing::internal::CaptureStderr();
        LogIn();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ossbridge: OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000; this login "
                  "sends no request\n");
        ASSERT_EQ(GetObjectList(kBucket, "docs/", 1, 2, &HostLog::OnList), 0);
        std::vector<HostEvent> events = HostLog::WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text.rfind("{\"errorcode\":-1,", 0), 0u) << events[0].text;
        EXPECT_TRUE(service().Requests().empty());
    }
}

TEST_F(V4E2e, ARegionInTheEndpointsSpellingIsASettingError) {
    region_.emplace("OSSBRIDGE_REGION", "oss-cn-hangzhou");
    testing::internal::CaptureStderr();
    LogIn();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ossbridge: OSSBRIDGE_REGION oss-cn-hangzhou is the endpoint's spelling; the region "
              "id is cn-hangzhou; this login sends no request\n");
    ASSERT_EQ(GetBucketList(1, 2, &HostLog::OnList), 0);
    EXPECT_EQ(HostLog::WaitFor(1).at(0).text, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
    EXPECT_TRUE(service().Requests().empty());
}

TEST_F(V4E2e, ObjectsAndFoldersAreDeleted) {
    // A folder is deleted through its marker object.
    for (const char *key :
         {"d/a & b.txt", "d/keep.txt", "tree/", "tree/x.txt", "tree/sub/y.txt", "tree/sub/"})
        ASSERT_TRUE(service().PutObject(kBucket, key, "bytes"));
    LogIn();
    ASSERT_EQ(DeleteOssFile(kBucket, "d/", "a & b.txt", 1, 2, &HostLog::OnDelete), 0);
    EXPECT_EQ(HostLog::CodesOf(HostLog::WaitFor(1)), std::vector<int>{OSS_DELETE_DONE});
    HostLog::Clear();
    ASSERT_EQ(DeleteOssFile(kBucket, "tree/", "", 1, 2, &HostLog::OnDelete), 0);
    EXPECT_EQ(HostLog::CodesOf(HostLog::WaitFor(1)), std::vector<int>{OSS_DELETE_DONE});
    EXPECT_EQ(service().Keys(kBucket), std::vector<std::string>{"d/keep.txt"});
    ExpectAllSignedV4();
}

TEST_F(V4E2e, ObjectAddressesNameTheRegionalEndpoint) {
    char *url = nullptr;
    ASSERT_EQ(GetObjectUrl(kBucket, "docs/", "a b.txt", &url), 0);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "http://v4bkt.oss-cn-hangzhou.aliyuncs.com/docs/a b.txt");
    delete[] url;
}

TEST_F(V4E2e, LoginsThatTheServiceRefusesFailEachOperationAndSendEachRequestOnce) {
    std::string file = MakeFile("f.txt", 10);
    struct Case {
        const char *name;
        const char *region;
        const char *signature;
        std::string scheme;
        std::string reason;
    } cases[] = {
        {"another region", "cn-beijing", nullptr, "v4", "signed for cn-beijing"},
        {"v1 against a v4-only service", nullptr, "v1", "v1", "only V4 signatures"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::EnvironmentSetting region("OSSBRIDGE_REGION", c.region);
        testsupport::EnvironmentSetting signature("OSSBRIDGE_SIGNATURE", c.signature);
        LogIn();
        OperationsHeard seen = RunEachOperationOnce(kBucket, "docs/", file, "f.txt");
        EXPECT_EQ(seen.bucketList, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
        EXPECT_EQ(seen.objectList.rfind("{\"errorcode\":403,\"errorinfo\":\"", 0), 0u)
            << seen.objectList;
        EXPECT_NE(seen.objectList.find(c.reason), std::string::npos) << seen.objectList;
        EXPECT_EQ(seen.upload, std::vector<int>{OSS_UPLOAD_FAILED});
        EXPECT_EQ(seen.deletion, std::vector<int>{OSS_DELETE_FAILED});

        std::vector<LoggedRequest> requests = service().Requests();
        ASSERT_EQ(requests.size(), 4u)
            << "bucket list, listing, upload's listing, deletion's listing";
        for (const LoggedRequest &r : requests) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.status, 403);
            EXPECT_EQ(r.scheme, c.scheme);
        }
        EXPECT_TRUE(service().Keys(kBucket).empty());
    }
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(V4E2e, UnusableSettingsSayWhichInOneLineAndSendNothing) {
    std::string file = MakeFile("f.txt", 10);
    const std::string runLog = GetModuleDir() + kRunLogName;
    struct Case {
        const char *endpoint, *region, *signature;
        std::string line;
    } cases[] = {
        {"oss-cn-hangzhou.aliyuncs.com:443", nullptr, nullptr,
         "ossbridge: OSSBRIDGE_ENDPOINT is not a plain host name (letters, digits, hyphens and "
         "dots); "
         "this login sends no request"},
        {kEndpoint, nullptr, "v3",
         "ossbridge: OSSBRIDGE_SIGNATURE is neither v1 nor v4; this login sends no request"},
        {"storage.example.com", nullptr, "v4",
         "ossbridge: OSSBRIDGE_SIGNATURE is v4 but no region is known (set OSSBRIDGE_REGION); this "
         "login "
         "sends no request"},
        {kEndpoint, "cn hangzhou", nullptr,
         "ossbridge: OSSBRIDGE_REGION is not a region id (letters, digits and hyphens); this login "
         "sends no "
         "request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        testsupport::EnvironmentSetting endpoint("OSSBRIDGE_ENDPOINT", c.endpoint);
        testsupport::EnvironmentSetting region("OSSBRIDGE_REGION", c.region);
        testsupport::EnvironmentSetting signature("OSSBRIDGE_SIGNATURE", c.signature);
        std::remove(runLog.c_str());
        testing::internal::CaptureStderr();
        LogIn();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.line + "\n");

        OperationsHeard seen = RunEachOperationOnce(kBucket, "docs/", file, "f.txt");
        EXPECT_EQ(seen.bucketList, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
        // -1 and 连接错误 (GBK): no response.
        EXPECT_EQ(seen.objectList,
                  "{\"errorcode\":-1,\"errorinfo\":\"\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3\",\"type\":"
                  "\"objectlist\"}\n");
        EXPECT_EQ(seen.upload, std::vector<int>{OSS_UPLOAD_FAILED});
        EXPECT_EQ(seen.deletion, std::vector<int>{OSS_DELETE_FAILED});
        EXPECT_TRUE(service().Requests().empty());

        std::string log = ReadAll(runLog);
        EXPECT_NE(log.find("..." + c.line + ",123 \r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("test-secret"), std::string::npos) << log;
    }
}

TEST_F(V4E2e, AnUnusableEndpointGivesAnEmptyAddressAndSaysSo) {
    testsupport::EnvironmentSetting endpoint("OSSBRIDGE_ENDPOINT", "oss.aliyuncs.com/evil");
    char *url = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(GetObjectUrl(kBucket, "docs/", "a.txt", &url), 0);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "");
    delete[] url;
    EXPECT_EQ(said,
              "ossbridge: OSSBRIDGE_ENDPOINT is not a plain host name (letters, digits, hyphens "
              "and dots); "
              "no object address is built\n");

    // Said once per process, not on every call.
    testing::internal::CaptureStderr();
    ASSERT_EQ(GetObjectUrl(kBucket, "docs/", "b.txt", &url), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "");
    delete[] url;
}

}  // namespace
