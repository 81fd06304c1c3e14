// Drives the built library through dlopen, as a host application does.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ossbridge.h"

namespace {

struct Library {
    void *handle = nullptr;
    decltype(&Login_Oss) login = nullptr;
    decltype(&LogOut_Oss) logout = nullptr;
    decltype(&GetObjectList) objectList = nullptr;
    decltype(&GetObjectUrl) objectUrl = nullptr;
    decltype(&UpLoadOssFile) upload = nullptr;
    decltype(&StopOssActive) stop = nullptr;
    decltype(&ReSetOssWork) reset = nullptr;
    decltype(&DeleteOssFile) remove = nullptr;
    decltype(&GetBucketList) bucketList = nullptr;

    template <class F> void Bind(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    void Load() {
        handle = dlopen(OSSBRIDGE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        Bind(login, "Login_Oss");
        Bind(logout, "LogOut_Oss");
        Bind(objectList, "GetObjectList");
        Bind(objectUrl, "GetObjectUrl");
        Bind(upload, "UpLoadOssFile");
        Bind(stop, "StopOssActive");
        Bind(reset, "ReSetOssWork");
        Bind(remove, "DeleteOssFile");
        Bind(bucketList, "GetBucketList");
    }
};

class HostView : public ::testing::Test {
protected:
    void SetUp() override {
        lib_.Load();
        if (HasFatalFailure()) return;
        // Start from no login and clear flags earlier tests in this process left.
        lib_.logout();
        ASSERT_EQ(lib_.login("id", "secret"), 0);
        ASSERT_EQ(lib_.reset(), 0);
        ASSERT_EQ(lib_.logout(), 0);
    }
    std::string Url(const char *bucket, const char *prefix, const char *name) {
        char *url = nullptr;
        EXPECT_EQ(lib_.objectUrl(bucket, prefix, name, &url), 0);
        std::string text = url ? url : "";
        delete[] url;
        return text;
    }
    Library lib_;
};

const std::string kDomain = OSSBRIDGE_TEST_ENDPOINT;

TEST_F(HostView, LoginOnceUntilLogout) {
    EXPECT_EQ(lib_.login("id", "secret"), 0);
    EXPECT_EQ(lib_.login("other", "other"), 1);
    EXPECT_EQ(lib_.logout(), 0);
    EXPECT_EQ(lib_.logout(), 0);  // without a login
    EXPECT_EQ(lib_.login("new", "new"), 0);
    EXPECT_EQ(lib_.logout(), 0);
}

TEST_F(HostView, ExportsNeedALogin) {
    EXPECT_EQ(lib_.stop(), 2);
    EXPECT_EQ(lib_.reset(), 2);
    EXPECT_EQ(lib_.bucketList(1, 2, nullptr), 2);
    EXPECT_EQ(lib_.objectList("b", "", 1, 2, nullptr), 2);
    EXPECT_EQ(lib_.upload("b", "", "/nonexistent", "n", 1, 2, nullptr), 2);
    EXPECT_EQ(lib_.remove("b", "", "n", 1, 2, nullptr), 2);
}

TEST_F(HostView, BusyFlagsRefuseUntilReset) {
    ASSERT_EQ(lib_.login("id", "secret"), 0);
    // Null callbacks: the flags stay set whatever the network does.
    EXPECT_EQ(lib_.objectList("b", "", 1, 2, nullptr), 0);
    EXPECT_EQ(lib_.objectList("b", "", 1, 2, nullptr), 12);
    EXPECT_EQ(lib_.remove("b", "", "n", 1, 2, nullptr), 2);  // no callback: refused, flag kept
    EXPECT_EQ(lib_.remove("b", "", "n", 1, 2, nullptr), 12);
    EXPECT_EQ(lib_.upload("b", "", "/nonexistent", "n", 1, 2, nullptr), 0);
    EXPECT_EQ(lib_.upload("b", "", "/nonexistent", "n", 1, 2, nullptr), 12);
    EXPECT_EQ(lib_.stop(), 0);

    // The flags live outside the login context.
    EXPECT_EQ(lib_.logout(), 0);
    ASSERT_EQ(lib_.login("id", "secret"), 0);
    EXPECT_EQ(lib_.objectList("b", "", 1, 2, nullptr), 12);
    EXPECT_EQ(lib_.remove("b", "", "n", 1, 2, nullptr), 12);
    EXPECT_EQ(lib_.upload("b", "", "/nonexistent", "n", 1, 2, nullptr), 12);

    EXPECT_EQ(lib_.reset(), 0);
    EXPECT_EQ(lib_.objectList("b", "", 1, 2, nullptr), 0);
    EXPECT_EQ(lib_.remove("b", "", "n", 1, 2, nullptr), 2);
    EXPECT_EQ(lib_.upload("b", "", "/nonexistent", "n", 1, 2, nullptr), 0);
    EXPECT_EQ(lib_.reset(), 0);
    EXPECT_EQ(lib_.logout(), 0);
}

// Of the key only "%", "?" and "#" are escaped: raw, they would name
// another object for every client.
TEST_F(HostView, ObjectUrlNeedsNoLoginAndEscapesOnlyWhatRenamesTheObject) {
    struct Case {
        const char *bucket, *prefix, *name, *path;
    } cases[] = {
        {"b", "docs/", "a b.txt", "/docs/a b.txt"},
        {"b", "", "a.txt", "/a.txt"},
        {"b", "docs", "a.txt", "/docsa.txt"},                          // no separator is added
        {"b", "\xD6\xD0/", "\xCE\xC4.txt", "/\xD6\xD0/\xCE\xC4.txt"},  // GBK stays GBK
        {"b", "", "", "/"},
        {"b", "", "q?x.txt", "/q%3Fx.txt"},
        {"b", "", "100%25.txt", "/100%2525.txt"},
        {"b", "", "a#b.txt", "/a%23b.txt"},
        {"b", "?/#/", "%", "/%3F/%23/%25"},
        {"b", "", "x+y&z=1;@:[]~", "/x+y&z=1;@:[]~"},
        {"My-Bucket-1", "", "a", "/a"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Url(c.bucket, c.prefix, c.name),
                  "http://" + std::string(c.bucket) + "." + kDomain + c.path)
            << c.name;
    }
}

// A bucket that could make the address name another host gives an empty
// address, and one line the first time only.
TEST_F(HostView, ObjectUrlRefusesBucketsThatNameAnotherHostAndSaysSoOnce) {
    const char *buckets[] = {"evil.com/", "a@b",       "b:80", "b.c",     "b/",
                             "b c",       "b\r\nX: 1", "",     "\xCE\xC4"};
    testing::internal::CaptureStderr();
    for (const char *bucket : buckets) EXPECT_EQ(Url(bucket, "", "a.txt"), "") << bucket;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "ossbridge: a bucket name in an object address has only letters, digits and "
              "hyphens; no object address is built\n");
}

TEST_F(HostView, UploadLogsTheAdjustedName) {
    char exe[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string log = std::string(exe).substr(0, std::string(exe).rfind('/') + 1) + "dovRun.log";
    unlink(log.c_str());

    ASSERT_EQ(lib_.login("id", "secret"), 0);
    EXPECT_EQ(lib_.upload("bkt", "docs/", "/tmp/none", "a b+c.txt", 7, 8, nullptr), 0);
    EXPECT_EQ(lib_.reset(), 0);
    EXPECT_EQ(lib_.logout(), 0);

    std::ifstream in(log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Other tests may log too; the line must be there whole, stamp included.
    const std::string expected = "...UpLoadOssFile bkt,docs/,/tmp/none,a-b-c.txt,7,123 \r\n";
    std::string::size_type at = text.str().find(expected);
    ASSERT_NE(at, std::string::npos) << text.str();
    std::string::size_type lineStart = text.str().rfind('\n', at);
    std::string stamp =
        text.str().substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                          at - (lineStart == std::string::npos ? 0 : lineStart + 1));
    EXPECT_EQ(stamp.find_first_not_of("0123456789.: "), std::string::npos) << stamp;
}

}  // namespace
