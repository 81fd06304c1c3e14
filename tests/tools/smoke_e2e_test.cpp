// curl reaches the local service under the service's own host names inside
// the private namespace: HTTPS trusted through SSL_CERT_FILE, plain HTTP.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "support/service_test.h"
#include "support/test_fronts.h"

namespace {

using ossbridge_e2e::LocalServiceTest;

std::string Capture(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
    return out;
}

class SmokeTest : public LocalServiceTest {};

TEST_F(SmokeTest, CurlListsBucketOverHttpsWithSignedRequest) {
    ASSERT_TRUE(service().PutObject("smoke", "hello.txt", "hello"));
    std::string date = GmtDate(std::time(nullptr));
    std::string signature = V1SignatureOver("test-secret", "GET", "", "", date, "/smoke/");
    std::string host = "smoke." + service().Endpoint();
    // No --cacert: the fixture's environment makes the test CA trusted.
    std::string out =
        Capture("curl -sS -w '\\n%{http_code}' -H 'Date: " + date +
                "' -H 'Authorization: OSS test-id:" + signature + "' https://" + host + "/ 2>&1");
    EXPECT_NE(out.find("<Key>hello.txt</Key>"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 3), "200") << out;
}

TEST_F(SmokeTest, CurlGetsObjectOverPlainHttpAnonymously) {
    ASSERT_TRUE(service().PutObject("smoke", "dir/a b.txt", "object bytes"));
    std::string out =
        Capture("curl -sS http://smoke." + service().Endpoint() + "/dir/a%20b.txt 2>&1");
    EXPECT_EQ(out, "object bytes");
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].auth, "anonymous");
    EXPECT_EQ(requests[0].path, "/dir/a b.txt");
    EXPECT_EQ(requests[0].status, 200);
}

TEST_F(SmokeTest, CurlPutWithExpectContinueStoresTheBody) {
    std::string date = GmtDate(std::time(nullptr));
    std::string signature =
        V1SignatureOver("test-secret", "PUT", "", "text/plain", date, "/smoke/up.txt");
    std::string out = Capture(
        "curl -sS -o /dev/null -w '%{http_code}' -X PUT --data-binary 'sent body' "
        "-H 'Expect: 100-continue' -H 'Content-Type: text/plain' -H 'Date: " +
        date + "' -H 'Authorization: OSS test-id:" + signature + "' http://smoke." +
        service().Endpoint() + "/up.txt 2>&1");
    EXPECT_EQ(out, "200");
    EXPECT_EQ(service().GetObject("smoke", "up.txt"), "sent body");
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Expect"), "100-continue");
    EXPECT_EQ(requests[0].auth, "ok");
}

}  // namespace
