// Downloads through the exports from a service whose buckets are private
// and which takes only V4 signatures with a security token: a login signs
// the GET of its own bucket hosts and sends it over TLS, presigned
// addresses are fetched as they are, and the host sees the same steps
// either way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/service_settings.h"
#include "http/io_pool.h"
#include "http/signer.h"
#include "ossbridge.h"
#include "rest/presigned_url.h"
#include "support/environment_setting.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/service_test.h"

namespace {

using ossbridge_e2e::LoggedRequest;
using testsupport::EnvironmentSetting;
using testsupport::HostEvent;
using testsupport::HostLog;

constexpr char kEndpoint[] = "oss-cn-hangzhou.aliyuncs.com";
constexpr char kRegion[] = "cn-hangzhou";
constexpr char kPrivate[] = "closed-bkt";
constexpr char kPublic[] = "open-bkt";
constexpr char kKeyId[] = "sts-id";
constexpr char kSecret[] = "sts-secret";
constexpr char kToken[] = "sts-token-1";
constexpr std::chrono::seconds kQuietBound{120};

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 11 + i / 263) & 0xff);
    return bytes;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string ObjectUrl(const char *bucket, const std::string &key) {
    char *url = nullptr;
    EXPECT_EQ(GetObjectUrl(bucket, "", key.c_str(), &url), 0);
    std::unique_ptr<char[]> owned(url);
    return url ? std::string(url) : std::string();
}

class SignedDownloadE2E : public ossbridge_e2e::LocalServiceTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {kPrivate, kPublic};
        options.public_read = {kPublic};
        options.keys = {{kKeyId, kSecret, kToken}};
        options.endpoint = kEndpoint;
        options.region = kRegion;
        options.signatures = "v4";
        return options;
    }

    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        LogOut_Oss();
        HostLog::Clear();
        local_ = scratch_.Path("copy.bin");
    }
    void TearDown() override {
        LogOut_Oss();
        EXPECT_TRUE(IoPool::Instance().WaitIdle(kQuietBound)) << "exchanges still under way";
        HostLog::Clear();
        LocalServiceTest::TearDown();
    }

    // The settings and the token are read at login.
    void LogIn() { ASSERT_EQ(Login_Oss(kKeyId, kSecret), 0); }

    int Download(const std::string &url) {
        ::unlink(local_.c_str());
        return DownLoadOssFile(url.c_str(), local_.c_str(), 3, 4, &HostLog::OnDownload);
    }

    // The one request the last download sent.
    LoggedRequest OnlyRequest() {
        std::vector<LoggedRequest> requests = service().Requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? LoggedRequest{} : requests.back();
    }

    EnvironmentSetting endpoint_{"OSSBRIDGE_ENDPOINT", kEndpoint};
    EnvironmentSetting token_{"OSSBRIDGE_SECURITY_TOKEN", kToken};
    testsupport::ScratchFolder scratch_;
    std::string local_;
};

TEST_F(SignedDownloadE2E, PlainAddressOfAPrivateObjectDownloadsSignedOverTlsWhenLoggedIn) {
    const std::string body = Pattern(200 * 1024 + 9);
    ASSERT_TRUE(service().PutObject(kPrivate, "dir/a.bin", body));
    const std::string url = ObjectUrl(kPrivate, "dir/a.bin");
    EXPECT_EQ(url, std::string("http://") + kPrivate + "." + kEndpoint + "/dir/a.bin");

    // Unsigned, the private object is refused.
    EXPECT_EQ(Download(url), 5);
    EXPECT_EQ(OnlyRequest().status, 403);

    LogIn();
    service().ClearRequests();
    EXPECT_EQ(Download(url), 0);
    EXPECT_TRUE(ReadFile(local_) == body);
    LoggedRequest request = OnlyRequest();
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(request.auth, "ok");
    EXPECT_EQ(request.scheme, "v4");
    EXPECT_TRUE(request.token);
    EXPECT_TRUE(request.tls);
    EXPECT_EQ(request.host, std::string(kPrivate) + "." + kEndpoint);
    EXPECT_EQ(request.target, "/dir/a.bin");
}

// GetObjectUrl then DownLoadOssFile fetches the key itself for keys whose
// "?", "%" and "#" the address escapes; the decoys would be fetched if the
// escapes were signed as written or decoded twice.
TEST_F(SignedDownloadE2E, AddressRoundTripFetchesKeysWithReservedCharacters) {
    LogIn();
    for (const char *decoy : {"q", "100%.txt", "a", "q%3Fx.txt"})
        ASSERT_TRUE(service().PutObject(kPrivate, decoy, "decoy"));
    for (const std::string key : {"q?x.txt", "100%25.txt", "a#b.txt"}) {
        const std::string body = "the object " + key;
        ASSERT_TRUE(service().PutObject(kPrivate, key, body));
        service().ClearRequests();
        const std::string url = ObjectUrl(kPrivate, key);
        EXPECT_EQ(Download(url), 0) << url;
        EXPECT_EQ(ReadFile(local_), body) << url;
        LoggedRequest request = OnlyRequest();
        EXPECT_EQ(request.path, "/" + key);
        EXPECT_EQ(request.scheme, "v4") << url;
    }
}

// A presigned address is fetched as it is, with a login or without one; an
// altered or expired one is refused by the service (5).
TEST_F(SignedDownloadE2E, PresignedAddressesAreFetchedAsTheyAre) {
    const std::string body = Pattern(5000);
    ASSERT_TRUE(service().PutObject(kPrivate, "p/x y.bin", body));
    LogIn();
    std::string presigned;
    {
        EnvironmentSetting expires("OSSBRIDGE_URL_EXPIRES", "600");
        presigned = ObjectUrl(kPrivate, "p/x y.bin");
    }
    ASSERT_EQ(presigned.rfind("https://", 0), 0u);
    ASSERT_NE(presigned.find("x-oss-signature="), std::string::npos);

    for (bool loggedIn : {true, false}) {
        if (!loggedIn) LogOut_Oss();
        service().ClearRequests();
        EXPECT_EQ(Download(presigned), 0) << loggedIn;
        EXPECT_TRUE(ReadFile(local_) == body) << loggedIn;
        LoggedRequest request = OnlyRequest();
        EXPECT_EQ(request.scheme, "presigned-v4") << loggedIn;
        EXPECT_TRUE(request.token) << loggedIn;
        EXPECT_TRUE(request.tls) << loggedIn;
    }

    // The last hex digit of the signature changed.
    std::string tampered = presigned;
    char &last = tampered.back();
    last = last == '0' ? '1' : '0';
    // Signed two hours ago for one minute, by the same key pair.
    std::shared_ptr<const CSigner> signer =
        MakeSigner(SignatureVersion::V4, kRegion, kKeyId, kSecret, kToken);
    const std::string expired = PresignedObjectUrl(*signer, kEndpoint, kPrivate, "p/x y.bin",
                                                   std::time(nullptr) - 7200, 60);
    ASSERT_FALSE(expired.empty());
    for (const std::string &refused : {tampered, expired}) {
        for (bool loggedIn : {true, false}) {
            if (loggedIn) LogIn();
            service().ClearRequests();
            HostLog::Clear();
            EXPECT_EQ(Download(refused), 5) << loggedIn;
            EXPECT_EQ(OnlyRequest().status, 403) << loggedIn;
            EXPECT_TRUE(HostLog::Events().empty()) << loggedIn;
            LogOut_Oss();
        }
    }
}

// Without a login an https address goes over TLS, unsigned: a public-read
// object downloads, a private one is refused.
TEST_F(SignedDownloadE2E, HttpsAddressWithoutLoginDownloadsOverTls) {
    ASSERT_TRUE(service().PutObject(kPublic, "pub.txt", "public bytes"));
    ASSERT_TRUE(service().PutObject(kPrivate, "pub.txt", "private bytes"));
    EXPECT_EQ(Download(std::string("https://") + kPublic + "." + kEndpoint + "/pub.txt"), 0);
    EXPECT_EQ(ReadFile(local_), "public bytes");
    LoggedRequest request = OnlyRequest();
    EXPECT_EQ(request.scheme, "anonymous");
    EXPECT_TRUE(request.tls);

    service().ClearRequests();
    EXPECT_EQ(Download(std::string("https://") + kPrivate + "." + kEndpoint + "/pub.txt"), 5);
    EXPECT_EQ(OnlyRequest().status, 403);
}

// A signed download of a public object shows the host exactly what the
// anonymous one shows: the same calls in the same order, the same file and
// result, a cancel at a middle step included.
TEST_F(SignedDownloadE2E, SignedDownloadShowsTheHostWhatThePlainOneShows) {
    const struct {
        std::size_t size;
        int refuseAt;  // the host's call that answers 1; -1 never
    } cases[] = {{1, -1},    {1023, -1},    {1024, -1},     {1025, -1},
                 {3000, -1}, {3 << 20, -1}, {40 * 1024, 3}, {3 << 20, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", refused at " +
                     std::to_string(c.refuseAt));
        const std::string key = "steps/" + std::to_string(c.size) + ".bin";
        ASSERT_TRUE(service().PutObject(kPublic, key, Pattern(c.size)));
        const std::string url = ObjectUrl(kPublic, key);
        struct Seen {
            int code;
            std::vector<HostEvent> events;
            std::string file;
            std::string scheme;
        } seen[2];
        for (int signedRun = 0; signedRun < 2; ++signedRun) {
            if (signedRun) LogIn();
            service().ClearRequests();
            HostLog::Clear();
            HostLog::RefuseDownloadAt(c.refuseAt);
            seen[signedRun].code = Download(url);
            seen[signedRun].events = HostLog::Events();
            seen[signedRun].file = ReadFile(local_);
            service().WaitForRequests(1, kQuietBound);
            seen[signedRun].scheme = service().Requests().at(0).scheme;
            LogOut_Oss();
        }
        EXPECT_EQ(seen[0].scheme, "anonymous");
        EXPECT_EQ(seen[1].scheme, "v4");
        EXPECT_EQ(seen[1].code, seen[0].code);
        EXPECT_EQ(seen[0].code, c.refuseAt < 0 ? 0 : 5);
        EXPECT_EQ(seen[1].events, seen[0].events);
        EXPECT_FALSE(seen[0].events.empty());
        EXPECT_EQ(seen[1].file.size(), seen[0].file.size());
        EXPECT_TRUE(seen[1].file == seen[0].file);
    }
    HostLog::RefuseDownloadAt(-1);
}

}  // namespace
