#include "http/address.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitAddress, SplitsAuthorityAndTargetAndPicksTheScheme) {
    struct Case {
        std::string address, authority, target;
        bool tls;
    } cases[] = {
        {"http://b.oss.example.com/k?uploads", "b.oss.example.com", "/k?uploads", false},
        {"https://b.oss.example.com/a%20b", "b.oss.example.com", "/a%20b", true},
        {"http://b.oss.example.com", "b.oss.example.com", "/", false},
        {"http://b.oss.example.com?acl", "b.oss.example.com", "/?acl", false},
        {"http://127.0.0.1:8080/x", "127.0.0.1:8080", "/x", false},
        // "https://" inside a key does not make the exchange TLS.
        {"http://b.example.com/mirror/https://x", "b.example.com", "/mirror/https://x", false},
        {"b.example.com/k", "b.example.com", "/k", false},
    };
    for (const Case &c : cases) {
        AddressParts parts = SplitAddress(c.address);
        EXPECT_EQ(parts.authority, c.authority) << c.address;
        EXPECT_EQ(parts.target, c.target) << c.address;
        EXPECT_EQ(parts.useTls, c.tls) << c.address;
    }
}

TEST(SplitAuthority, ResolvesTheNameWithoutThePort) {
    EXPECT_EQ(SplitAuthority("b.example.com:8080", "80").name, "b.example.com");
    EXPECT_EQ(SplitAuthority("b.example.com", "80").name, "b.example.com");
    EXPECT_EQ(SplitAuthority("[::1]:9000", "80").name, "::1");
}

TEST(ParsePort, DigitsWithinTheRangeOfPorts) {
    const struct {
        const char *text;
        bool read;
        int port;
    } cases[] = {
        {"80", true, 80},    {"00081", true, 81}, {"65535", true, 65535},
        {"1", true, 1},      {"", false, 0},      {"0", false, 0},
        {"65536", false, 0}, {"8a", false, 0},    {"-1", false, 0},
        {" 80", false, 0},   {"+80", false, 0},   {"99999999999999999999", false, 0},
    };
    for (const auto &c : cases) {
        int port = -7;
        EXPECT_EQ(ParsePort(c.text, port), c.read) << c.text;
        EXPECT_EQ(port, c.read ? c.port : -7) << c.text;
    }
}

TEST(BucketOfHost, ServiceHostsNameNoBucket) {
    struct Case {
        std::string host, endpoint, bucket;
    } cases[] = {
        {"oss-cn-hangzhou.aliyuncs.com", "oss-cn-hangzhou.aliyuncs.com", ""},
        {"OSS-CN-HANGZHOU.aliyuncs.com", "oss-cn-hangzhou.aliyuncs.com", ""},
        {"b.oss-cn-hangzhou.aliyuncs.com", "oss-cn-hangzhou.aliyuncs.com", "b"},
        {"cn-hangzhou.oss.aliyuncs.com", "cn-hangzhou.oss.aliyuncs.com", ""},
        {"oss.example.com", "storage.example.com", ""},
        {"oss-internal.example.com", "storage.example.com", ""},
        {"b.storage.example.com", "storage.example.com", "b"},
        {"bucket", "storage.example.com", "bucket"},
    };
    for (const Case &c : cases) EXPECT_EQ(BucketOfHost(c.host, c.endpoint), c.bucket) << c.host;
}

TEST(PercentDecode, DecodesEscapesAndLeavesBrokenOnes) {
    EXPECT_EQ(PercentDecode("a%20b%2Bc+%e4%b8%ad"), "a b+c+\xe4\xb8\xad");
    EXPECT_EQ(PercentDecode("100%"), "100%");
    EXPECT_EQ(PercentDecode("%4"), "%4");
    EXPECT_EQ(PercentDecode("%zz%41"), "%zzA");
}

}  // namespace
