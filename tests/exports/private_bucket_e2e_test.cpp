// Temporary credentials against a private bucket of a local service that
// takes only V4 signatures and demands the security token of its key: every
// request of a login with the token is accepted; without it, or with another
// one, each operation fails as refused; a token that could break a header
// sends nothing. Presigned addresses from GetObjectUrl are fetched by curl,
// a client written elsewhere; expired or altered ones are refused.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_dir.h"
#include "common/run_log.h"
#include "http/io_pool.h"
#include "ossbridge.h"
#include "support/each_operation.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/service_test.h"

extern char **environ;

namespace {

using ossbridge_e2e::LoggedRequest;
using testsupport::HostLog;
using testsupport::OperationsHeard;
using testsupport::RunEachOperationOnce;

constexpr char kEndpoint[] = "oss-cn-hangzhou.aliyuncs.com";
constexpr char kBucket[] = "privbkt";
constexpr char kId[] = "sts-id";
constexpr char kSecret[] = "sts-secret";
// A token's own "+", "/" and "=" must survive headers and queries.
constexpr char kToken[] = "CAIS+tok/en=";
constexpr std::chrono::seconds kQuietBound{120};

const char *const kSettings[] = {"OSSBRIDGE_ENDPOINT", "OSSBRIDGE_REGION",
                                 "OSSBRIDGE_SIGNATURE", "OSSBRIDGE_SECURITY_TOKEN",
                                 "OSSBRIDGE_URL_EXPIRES", "OSSBRIDGE_LIST_PAGE_KEYS"};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What curl made of one address: its exit status, the HTTP status it
// reports, and the body it wrote.
struct Fetched {
    int exit = -1;
    std::string status;
    std::string body;
};

// GET `url` with curl, which trusts only the test CA (CURL_CA_BUNDLE, set by
// the local service).
Fetched Curl(const std::string &url, const std::string &bodyFile) {
    Fetched fetched;
    int out[2];
    if (pipe(out) != 0) return fetched;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> args = {"curl",     "-sS", "--max-time", "60", "-o", bodyFile,
                                     "-w",       "%{http_code}", url};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char buffer[256];
    ssize_t n;
    while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0)
        fetched.status.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned != 0) return fetched;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) fetched.exit = WEXITSTATUS(status);
    fetched.body = ReadAll(bodyFile);
    return fetched;
}

class PrivateBucket : public ossbridge_e2e::LocalServiceTest {
protected:
    // A private bucket; the key is temporary and needs its token.
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {kBucket};
        options.endpoint = kEndpoint;
        options.region = "cn-hangzhou";
        options.signatures = "v4";
        options.keys = {{kId, kSecret, kToken}};
        return options;
    }

    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char *name : kSettings) unsetenv(name);
        // The region comes from the endpoint's name, and with it V4.
        setenv("OSSBRIDGE_ENDPOINT", kEndpoint, 1);
        LogOut_Oss();
    }
    void TearDown() override {
        LogOut_Oss();
        EXPECT_TRUE(IoPool::Instance().WaitIdle(kQuietBound)) << "exchanges still under way";
        HostLog::Clear();
        for (const char *name : kSettings) unsetenv(name);
        LocalServiceTest::TearDown();
    }

    // A login with this token in the environment ("" none).
    void LogIn(const std::string &token) {
        LogOut_Oss();
        if (token.empty()) {
            unsetenv("OSSBRIDGE_SECURITY_TOKEN");
        } else {
            setenv("OSSBRIDGE_SECURITY_TOKEN", token.c_str(), 1);
        }
        ASSERT_EQ(Login_Oss(kId, kSecret), 0);
        ASSERT_EQ(ReSetOssWork(), 0);
        HostLog::Clear();
        service().ClearRequests();
    }

    std::string Url(const char *prefix, const char *name) {
        char *url = nullptr;
        EXPECT_EQ(GetObjectUrl(kBucket, prefix, name, &url), 0);
        std::string text = url ? url : "";
        delete[] url;
        return text;
    }

    testsupport::ScratchFolder scratch_;
};

TEST_F(PrivateBucket, EveryRequestOfALoginWithTheTokenCarriesItAndIsAccepted) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/a.txt", "a"));
    std::string file = scratch_.Write("f.txt", "ten bytes.");
    const std::string runLog = GetModuleDir() + kRunLogName;
    std::remove(runLog.c_str());
    LogIn(kToken);
    testing::internal::CaptureStderr();
    OperationsHeard heard = RunEachOperationOnce(kBucket, "docs/", file, "a.txt");
    std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(heard.bucketList,
              "{\"data\":[{\"bucket\":\"privbkt\"}],\"errorcode\":0,\"type\":\"bucketlist\"}\n");
    EXPECT_EQ(heard.objectList.rfind("{\"data\":[{\"filename\":\"a.txt\"", 0), 0u)
        << heard.objectList;
    EXPECT_EQ(heard.upload,
              (std::vector<int>{OSS_UPLOAD_STARTED, OSS_UPLOAD_PROGRESS, OSS_UPLOAD_STORED}));
    EXPECT_EQ(heard.deletion, std::vector<int>{OSS_DELETE_DONE});
    EXPECT_EQ(service().GetObject(kBucket, "docs/f.txt"), std::optional<std::string>("ten bytes."));
    EXPECT_EQ(service().Keys(kBucket), std::vector<std::string>{"docs/f.txt"});

    std::vector<LoggedRequest> requests = service().Requests();
    ASSERT_GE(requests.size(), 6u) << "bucket list, three listings, the put, the deletion";
    for (const LoggedRequest &r : requests) {
        EXPECT_EQ(r.scheme, "v4") << r.method << " " << r.target;
        EXPECT_TRUE(r.token) << r.method << " " << r.target;
        // The service logs the token's header redacted; "ok" says it matched.
        EXPECT_EQ(r.auth, "ok") << r.method << " " << r.target;
    }
    // The token is a secret: neither said nor written down.
    EXPECT_EQ(said.find(kToken), std::string::npos) << said;
    std::string log = ReadAll(runLog);
    EXPECT_NE(log.find("UpLoadOssFile"), std::string::npos);
    EXPECT_EQ(log.find(kToken), std::string::npos) << log;
}

TEST_F(PrivateBucket, AMissingOrWrongTokenFailsEachOperationAsRefused) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/a.txt", "a"));
    std::string file = scratch_.Write("f.txt", "ten bytes.");
    for (const std::string token : {"", "not-the-token"}) {
        SCOPED_TRACE("token \"" + token + "\"");
        LogIn(token);
        OperationsHeard heard = RunEachOperationOnce(kBucket, "docs/", file, "a.txt");
        // The specified failure of each operation for a 403 answer.
        EXPECT_EQ(heard.bucketList, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
        EXPECT_EQ(heard.objectList.rfind("{\"errorcode\":403,\"errorinfo\":\"", 0), 0u)
            << heard.objectList;
        EXPECT_EQ(heard.upload, std::vector<int>{OSS_UPLOAD_FAILED});
        EXPECT_EQ(heard.deletion, std::vector<int>{OSS_DELETE_FAILED});

        std::vector<LoggedRequest> requests = service().Requests();
        ASSERT_EQ(requests.size(), 4u)
            << "bucket list, listing, upload's listing, deletion's listing";
        for (const LoggedRequest &r : requests) {
            EXPECT_EQ(r.status, 403);
            EXPECT_EQ(r.code, "InvalidSecurityToken");
            EXPECT_EQ(r.token, !token.empty());
        }
        EXPECT_EQ(service().Keys(kBucket), std::vector<std::string>{"docs/a.txt"});
    }
}

TEST_F(PrivateBucket, ATokenThatCouldBreakAHeaderSendsNothing) {
    std::string file = scratch_.Write("f.txt", "ten bytes.");
    const std::string line =
        "ossbridge: the security token is not printable ASCII without spaces; this login sends "
        "no request\n";
    const char *tokens[] = {"tok\r\nX-Injected: 1", "tok\n", "tok en", "tok\t", "tok\x01",
                            "tok\x7f", "\xC3\xDC\xD4\xBF"};
    for (const char *token : tokens) {
        SCOPED_TRACE(testing::PrintToString(std::string(token)));
        testing::internal::CaptureStderr();
        LogIn(token);
        ASSERT_EQ(testing::internal::GetCapturedStderr(), line);
        OperationsHeard heard = RunEachOperationOnce(kBucket, "docs/", file, "a.txt");
        EXPECT_EQ(heard.bucketList, "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
        // -1 and 连接错误 (GBK): no response.
        EXPECT_EQ(heard.objectList,
                  "{\"errorcode\":-1,\"errorinfo\":\"\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3\",\"type\":"
                  "\"objectlist\"}\n");
        EXPECT_EQ(heard.upload, std::vector<int>{OSS_UPLOAD_FAILED});
        EXPECT_EQ(heard.deletion, std::vector<int>{OSS_DELETE_FAILED});
        // Nor can such a login presign.
        setenv("OSSBRIDGE_URL_EXPIRES", "600", 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Url("docs/", "a.txt"), "");
        testing::internal::GetCapturedStderr();
        unsetenv("OSSBRIDGE_URL_EXPIRES");
        ASSERT_TRUE(IoPool::Instance().WaitIdle(kQuietBound));
        EXPECT_TRUE(service().Requests().empty());
    }
}

// Objects whose keys need every kind of care in an address: names for the
// export in GBK, keys as stored in UTF-8.
struct Named {
    const char *prefix, *name;
    std::string key;
};
const Named kObjects[] = {
    {"docs/", "q?x.txt", "docs/q?x.txt"},
    {"docs/", "100%25.txt", "docs/100%25.txt"},
    {"docs/", "a#b.txt", "docs/a#b.txt"},
    {"docs/", "a b+c.txt", "docs/a b+c.txt"},
    // 文件/雪.txt
    {"\xCE\xC4\xBC\xFE/", "\xD1\xA9.txt", "\xE6\x96\x87\xE4\xBB\xB6/\xE9\x9B\xAA.txt"},
};

// Presigned addresses of this login, each fetched by curl: the object's
// bytes, and the service saw a presigned request of `scheme`.
void ExpectCurlFetchesEachPresignedAddress(ossbridge_e2e::LocalService &service,
                                           testsupport::ScratchFolder &scratch,
                                           const std::string &scheme,
                                           const std::string &expiresParameter) {
    for (const Named &object : kObjects) {
        SCOPED_TRACE(object.key);
        ASSERT_TRUE(service.PutObject(kBucket, object.key, "bytes of " + object.key));
        char *url = nullptr;
        // A presigned address is never said or written down.
        testing::internal::CaptureStderr();
        ASSERT_EQ(GetObjectUrl(kBucket, object.prefix, object.name, &url), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(url, nullptr);
        std::string address = url;
        delete[] url;
        EXPECT_EQ(address.rfind(std::string("https://") + kBucket + "." + kEndpoint + "/", 0), 0u)
            << address;
        EXPECT_NE(address.find(expiresParameter), std::string::npos) << address;

        service.ClearRequests();
        Fetched fetched = Curl(address, scratch.Path("fetched"));
        EXPECT_EQ(fetched.exit, 0);
        EXPECT_EQ(fetched.status, "200");
        EXPECT_EQ(fetched.body, "bytes of " + object.key);
        std::vector<LoggedRequest> requests = service.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].scheme, scheme);
        EXPECT_TRUE(requests[0].token);
        EXPECT_EQ(requests[0].auth, "ok");
    }
}

TEST_F(PrivateBucket, CurlFetchesTheV4PresignedAddressOfEveryKey) {
    LogIn(kToken);
    setenv("OSSBRIDGE_URL_EXPIRES", "600", 1);
    ExpectCurlFetchesEachPresignedAddress(service(), scratch_, "presigned-v4",
                                          "&x-oss-expires=600&");
    std::string log = ReadAll(GetModuleDir() + kRunLogName);
    EXPECT_EQ(log.find("x-oss-signature"), std::string::npos) << log;
}

TEST_F(PrivateBucket, WithoutTheSettingOrALoginTheAddressIsThePlainOne) {
    const std::string plain = "http://privbkt.oss-cn-hangzhou.aliyuncs.com/docs/q%3Fx.txt";
    LogIn(kToken);
    EXPECT_EQ(Url("docs/", "q?x.txt"), plain);
    LogOut_Oss();
    setenv("OSSBRIDGE_URL_EXPIRES", "600", 1);
    EXPECT_EQ(Url("docs/", "q?x.txt"), plain);
    // Private: the plain address alone is refused.
    ASSERT_TRUE(service().PutObject(kBucket, "docs/q?x.txt", "q"));
    Fetched fetched = Curl(plain, scratch_.Path("fetched"));
    EXPECT_EQ(fetched.status, "403");
}

TEST_F(PrivateBucket, AnUnusableExpiryGivesAnEmptyAddressAndSaysSoOnce) {
    LogIn(kToken);
    struct Case {
        const char *value;
        std::string line;
    } cases[] = {
        {"0", "ossbridge: OSSBRIDGE_URL_EXPIRES is not from 1 to 604800 seconds; no object "
              "address is built\n"},
        {"604801", ""},  // the same problem: said once
        {"10m", "ossbridge: OSSBRIDGE_URL_EXPIRES is not a whole number of seconds; no object "
                "address is built\n"},
        {"-1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("OSSBRIDGE_URL_EXPIRES", c.value, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Url("docs/", "a.txt"), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST_F(PrivateBucket, ExpiredOrAlteredAddressesAreRefused) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/a.txt", "a"));
    ASSERT_TRUE(service().PutObject(kBucket, "docs/b.txt", "b"));
    LogIn(kToken);
    setenv("OSSBRIDGE_URL_EXPIRES", "600", 1);
    const std::string address = Url("docs/", "a.txt");
    ASSERT_EQ(Curl(address, scratch_.Path("fetched")).status, "200");

    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = address;
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    std::string signature = address.substr(address.rfind('=') + 1);
    std::string otherSignature = signature;
    otherSignature.back() = otherSignature.back() == '0' ? '1' : '0';
    const std::string altered[] = {
        replaced("/docs/a.txt?", "/docs/b.txt?"),
        replaced("x-oss-expires=600", "x-oss-expires=6000"),
        replaced("x-oss-security-token=", "x-oss-security-token=x"),
        replaced(signature, otherSignature),
    };
    for (const std::string &text : altered) {
        Fetched fetched = Curl(text, scratch_.Path("fetched"));
        EXPECT_EQ(fetched.status, "403") << text;
        EXPECT_EQ(fetched.body.find("bytes"), std::string::npos);
    }
}

// A service whose clock runs a minute ahead: an address with a second of
// life is already past it there.
class PrivateBucketLater : public PrivateBucket {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options = PrivateBucket::Options();
        options.clock_ahead_seconds = 60;
        return options;
    }
};

TEST_F(PrivateBucketLater, ExpiredAddressIsRefused) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/a.txt", "a"));
    LogIn(kToken);
    setenv("OSSBRIDGE_URL_EXPIRES", "600", 1);
    ASSERT_EQ(Curl(Url("docs/", "a.txt"), scratch_.Path("fetched")).status, "200");
    setenv("OSSBRIDGE_URL_EXPIRES", "1", 1);
    Fetched expired = Curl(Url("docs/", "a.txt"), scratch_.Path("fetched"));
    EXPECT_EQ(expired.status, "403");
    EXPECT_NE(expired.body.find("Request has expired"), std::string::npos) << expired.body;
}

// The same service taking V1 signatures too: a V1 login presigns in the V1
// form, its token in the query and in the signed resource.
class PrivateBucketV1 : public PrivateBucket {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options = PrivateBucket::Options();
        options.signatures = "v1,v4";
        return options;
    }
};

TEST_F(PrivateBucketV1, CurlFetchesTheV1PresignedAddressOfEveryKey) {
    setenv("OSSBRIDGE_SIGNATURE", "v1", 1);
    LogIn(kToken);
    setenv("OSSBRIDGE_URL_EXPIRES", "600", 1);
    ExpectCurlFetchesEachPresignedAddress(service(), scratch_, "presigned-v1", "&Expires=");
}

}  // namespace
