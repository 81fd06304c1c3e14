// Objects of the local storage service downloaded through the addresses
// GetObjectUrl gives, under the service's own host names. The host is
// logged in, so each GET is signed and goes over TLS.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ossbridge.h"
#include "support/host_log.h"
#include "support/logged_in_test.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;

// Downloads that reported their end (state 0).
int FinishedDownloads() {
    int finished = 0;
    for (const HostEvent &event : HostLog::Events()) {
        finished += event.kind == HostEvent::Kind::Download && event.code == 0;
    }
    return finished;
}

// The upload's last code (0 stored, 3 failed, 11 name exists, 13 stopped),
// or -1 when none came.
int UploadEnd() {
    auto isEnd = [](const HostEvent &e) {
        return e.kind == HostEvent::Kind::Upload &&
               (e.code == 0 || e.code == 3 || e.code == 11 || e.code == 13);
    };
    std::vector<HostEvent> events = HostLog::WaitUntil([&](const std::vector<HostEvent> &sofar) {
        return std::any_of(sofar.begin(), sofar.end(), isEnd);
    });
    auto end = std::find_if(events.begin(), events.end(), isEnd);
    return end == events.end() ? -1 : end->code;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xff);
    return bytes;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string ObjectUrl(const char *bucket, const char *prefix, const char *name) {
    char *url = nullptr;
    EXPECT_EQ(GetObjectUrl(bucket, prefix, name, &url), 0);
    std::unique_ptr<char[]> owned(url);
    return url ? std::string(url) : std::string();
}

class DownloadE2E : public ossbridge_e2e::LoggedInTest {
protected:
    const std::string folder_ = scratch().path();
};

TEST_F(DownloadE2E, ObjectAddressDownloadsByteForByte) {
    struct Case {
        const char *prefix;  // GBK, as the host passes it
        const char *name;
        std::string key;  // UTF-8, as the service stores it
        std::string target;
    } cases[] = {
        {"dir/", "plain.bin", "dir/plain.bin", "/dir/plain.bin"},
        // The characters U+4F60 U+597D, in GBK for the host and in UTF-8 for the service.
        {"my docs/", "a b \xc4\xe3\xba\xc3.bin", "my docs/a b \xe4\xbd\xa0\xe5\xa5\xbd.bin",
         "/my%20docs/a%20b%20%E4%BD%A0%E5%A5%BD.bin"},
    };
    const std::string body = Pattern(100 * 1024 + 7);
    for (const Case &c : cases) {
        service().ClearRequests();
        ASSERT_TRUE(service().PutObject("dl-e2e", c.key, body)) << c.key;
        std::string url = ObjectUrl("dl-e2e", c.prefix, c.name);
        std::string local = folder_ + "/copy.bin";
        EXPECT_EQ(DownLoadOssFile(url.c_str(), local.c_str(), 0, 0, &HostLog::OnDownload), 0)
            << url;
        EXPECT_TRUE(ReadFile(local) == body) << url;

        auto requests = service().Requests();
        ASSERT_EQ(requests.size(), 1u) << url;
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].path, "/" + c.key);
        EXPECT_EQ(requests[0].auth, "ok");
        EXPECT_TRUE(requests[0].tls);
        EXPECT_EQ(requests[0].status, 200);
    }
    EXPECT_EQ(FinishedDownloads(), 2);
}

// Keys holding "?", "#" and "%": the address of each escapes them, and
// fetches that key, not the shorter or decoded key beside it.
TEST_F(DownloadE2E, AddressOfAKeyWithReservedCharactersFetchesThatKey) {
    const std::pair<const char *, const char *> decoys[] = {
        {"q", "decoy: the key before the question mark"},
        {"100%.txt", "decoy: the key with %25 decoded"},
        {"a", "decoy: the key before the number sign"},
        {"sp ace plus.txt", "decoy: the plus read as a space"},
    };
    for (const auto &decoy : decoys)
        ASSERT_TRUE(service().PutObject("dl-e2e", decoy.first, decoy.second));
    const struct {
        const char *key, *path;  // the address's path as GetObjectUrl writes it
    } keys[] = {
        {"q?x.txt", "/q%3Fx.txt"},         {"100%25.txt", "/100%2525.txt"},
        {"a#b.txt", "/a%23b.txt"},         {"sp ace+plus.txt", "/sp ace+plus.txt"},
        {"dir/?/%/#", "/dir/%3F/%25/%23"},
    };
    for (const auto &k : keys) {
        const char *key = k.key;
        service().ClearRequests();
        const std::string body = std::string("the object ") + key;
        ASSERT_TRUE(service().PutObject("dl-e2e", key, body)) << key;
        std::string url = ObjectUrl("dl-e2e", "", key);
        EXPECT_EQ(url, "http://dl-e2e." + service().Endpoint() + k.path);
        std::string local = folder_ + "/copy.bin";
        EXPECT_EQ(DownLoadOssFile(url.c_str(), local.c_str(), 0, 0, &HostLog::OnDownload), 0)
            << url;
        EXPECT_EQ(ReadFile(local), body) << url;
        auto requests = service().Requests();
        ASSERT_EQ(requests.size(), 1u) << url;
        EXPECT_EQ(requests[0].path, std::string("/") + key);
    }
}

// An address another tool encoded, with a query and a fragment: the query
// goes as written, the escapes name the key they encode.
TEST_F(DownloadE2E, AnAddressEncodedElsewhereFetchesTheObjectItNames) {
    // The key "my docs/" U+4F60 ".bin", in UTF-8 as the service stores it.
    const std::string key = "my docs/\xe4\xbd\xa0.bin";
    ASSERT_TRUE(service().PutObject("dl-e2e", key, "encoded elsewhere"));
    const std::string target = "/my%20docs/%E4%BD%A0.bin?response-content-type=text%2Fplain";
    std::string url = "http://dl-e2e." + service().Endpoint() + target + "#part-2";
    std::string local = folder_ + "/copy.bin";
    EXPECT_EQ(DownLoadOssFile(url.c_str(), local.c_str(), 0, 0, &HostLog::OnDownload), 0) << url;
    EXPECT_EQ(ReadFile(local), "encoded elsewhere");
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, target);
    EXPECT_EQ(requests[0].path, "/" + key);
}

// Upload and download through the exports; the upload turns the space of
// the name into "-", the host addresses the object by that name.
TEST_F(DownloadE2E, UploadedFileComesBackIdentical) {
    const std::string body = Pattern(300 * 1024 + 3);
    const std::string source = scratch().Write("source.bin", body);

    // Name: U+4F60 U+597D in GBK, a space, "x.bin".
    ASSERT_EQ(UpLoadOssFile("dl-e2e", "my docs/", source.c_str(), "\xc4\xe3\xba\xc3 x.bin", 0, 0,
                            &HostLog::OnUpload),
              0);
    int uploaded = UploadEnd();
    EXPECT_EQ(LogOut_Oss(), 0);
    ASSERT_EQ(uploaded, 0);
    ASSERT_EQ(service().GetObject("dl-e2e", "my docs/\xe4\xbd\xa0\xe5\xa5\xbd-x.bin"), body);

    std::string url = ObjectUrl("dl-e2e", "my docs/", "\xc4\xe3\xba\xc3-x.bin");
    std::string local = folder_ + "/copy.bin";
    EXPECT_EQ(DownLoadOssFile(url.c_str(), local.c_str(), 0, 0, &HostLog::OnDownload), 0) << url;
    EXPECT_TRUE(ReadFile(local) == body);
    EXPECT_EQ(FinishedDownloads(), 1);
}

TEST_F(DownloadE2E, MissingObjectFailsWithoutAFile) {
    std::string url = ObjectUrl("dl-e2e", "dir/", "absent.bin");
    std::string local = folder_ + "/absent.bin";
    EXPECT_EQ(DownLoadOssFile(url.c_str(), local.c_str(), 0, 0, &HostLog::OnDownload), 5);
    EXPECT_NE(::access(local.c_str(), F_OK), 0);
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 404);
}

}  // namespace
