#include "common/service_settings.h"

#include <gtest/gtest.h>

#include "common/host_name.h"

namespace {

TEST(IsPlainHostName, AcceptsDnsNamesOnly) {
    struct Case {
        std::string text;
        bool plain;
    } cases[] = {
        {"oss-cn-hangzhou.aliyuncs.com", true},
        {"OSS.Example.COM", true},
        {"localhost", true},
        {"a1.b-2.c", true},
        {std::string(63, 'a') + ".com", true},
        {"", false},
        {"oss.aliyuncs.com.", false},  // trailing dot
        {".oss.aliyuncs.com", false},
        {"oss..aliyuncs.com", false},
        {"-oss.aliyuncs.com", false},
        {"oss-.aliyuncs.com", false},
        {"oss.aliyuncs.com:8080", false},
        {"oss.aliyuncs.com/x", false},
        {"oss aliyuncs.com", false},
        {"oss.aliyuncs.com\r\nX-Evil: 1", false},
        {"bücket.example", false},
        {"under_score.example", false},
        {std::string(64, 'a') + ".com", false},
        {std::string(127, 'a') + "." + std::string(127, 'b'), false},  // 255 characters
    };
    for (const Case &c : cases) EXPECT_EQ(IsPlainHostName(c.text), c.plain) << c.text;
}

TEST(RegionOfEndpoint, ReadsTheThreeRegionalForms) {
    struct Case {
        std::string endpoint, region;
    } cases[] = {
        {"oss-cn-hangzhou.aliyuncs.com", "cn-hangzhou"},
        {"oss-cn-hangzhou-internal.aliyuncs.com", "cn-hangzhou"},
        {"cn-hangzhou.oss.aliyuncs.com", "cn-hangzhou"},
        {"OSS-AP-SOUTHEAST-1.ALIYUNCS.COM", "ap-southeast-1"},
        {"oss.aliyuncs.com", ""},
        {"oss-internal.aliyuncs.com", ""},
        {"oss-accelerate.aliyuncs.com", ""},
        {"oss-accelerate-overseas.aliyuncs.com", ""},
        {"b.oss-cn-hangzhou.aliyuncs.com", ""},  // a bucket host, no endpoint
        {"oss-cn-hangzhou.example.com", ""},
        {"oss-.aliyuncs.com", ""},
        {"storage.example.com", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(RegionOfEndpoint(c.endpoint), c.region) << c.endpoint;
}

const SettingTexts kDefaults{"oss.aliyuncs.com", "", ""};

TEST(ResolveSettings, RegionDecidesTheDefaultSignature) {
    struct Case {
        const char *name;
        SettingTexts given;
        SettingTexts defaults;
        std::string endpoint, region;
        SignatureVersion signature;
    } cases[] = {
        {"build defaults", {}, kDefaults, "oss.aliyuncs.com", "", SignatureVersion::V1},
        {"regional endpoint",
         {"oss-cn-beijing.aliyuncs.com", "", ""},
         kDefaults,
         "oss-cn-beijing.aliyuncs.com",
         "cn-beijing",
         SignatureVersion::V4},
        {"region given",
         {"", "cn-shanghai", ""},
         kDefaults,
         "oss.aliyuncs.com",
         "cn-shanghai",
         SignatureVersion::V4},
        {"given region wins over the endpoint's",
         {"oss-cn-beijing.aliyuncs.com", "cn-qingdao", ""},
         kDefaults,
         "oss-cn-beijing.aliyuncs.com",
         "cn-qingdao",
         SignatureVersion::V4},
        {"v1 asked for with a region",
         {"oss-cn-beijing.aliyuncs.com", "", "v1"},
         kDefaults,
         "oss-cn-beijing.aliyuncs.com",
         "cn-beijing",
         SignatureVersion::V1},
        {"upper-case name",
         {"", "cn-shanghai", "V4"},
         kDefaults,
         "oss.aliyuncs.com",
         "cn-shanghai",
         SignatureVersion::V4},
        {"defaults from the build",
         {},
         {"storage.example.com", "eu-central-1", "v4"},
         "storage.example.com",
         "eu-central-1",
         SignatureVersion::V4},
        {"environment over build",
         {"", "", "v1"},
         {"oss-cn-hangzhou.aliyuncs.com", "", "v4"},
         "oss-cn-hangzhou.aliyuncs.com",
         "cn-hangzhou",
         SignatureVersion::V1},
    };
    for (const Case &c : cases) {
        ServiceSettings settings = ResolveSettings(c.given, c.defaults);
        EXPECT_EQ(settings.error, "") << c.name;
        EXPECT_EQ(settings.endpoint, c.endpoint) << c.name;
        EXPECT_EQ(settings.region, c.region) << c.name;
        EXPECT_EQ(settings.signature, c.signature) << c.name;
    }
}

TEST(ResolveSettings, UnusableSettingsNameTheSettingInOneLine) {
    struct Case {
        SettingTexts given;
        std::string error;
    } cases[] = {
        {{"oss.aliyuncs.com:80", "", ""},
         "OSSBRIDGE_ENDPOINT is not a plain host name (letters, digits, hyphens and dots)"},
        {{"https://oss.aliyuncs.com", "", ""},
         "OSSBRIDGE_ENDPOINT is not a plain host name (letters, digits, hyphens and dots)"},
        {{"", "cn hangzhou", ""},
         "OSSBRIDGE_REGION is not a region id (letters, digits and hyphens)"},
        {{"", "cn-hangzhou\r\nX: y", ""},
         "OSSBRIDGE_REGION is not a region id (letters, digits and hyphens)"},
        {{"", "cn.hangzhou", ""},
         "OSSBRIDGE_REGION is not a region id (letters, digits and hyphens)"},
        {{"", "", "v2"}, "OSSBRIDGE_SIGNATURE is neither v1 nor v4"},
        {{"", "", "OSS4-HMAC-SHA256"}, "OSSBRIDGE_SIGNATURE is neither v1 nor v4"},
        {{"", "", "v4"}, "OSSBRIDGE_SIGNATURE is v4 but no region is known (set OSSBRIDGE_REGION)"},
        {{"oss-accelerate.aliyuncs.com", "", "v4"},
         "OSSBRIDGE_SIGNATURE is v4 but no region is known (set OSSBRIDGE_REGION)"},
        // The endpoint's spelling of a region signs a scope the service refuses.
        {{"", "oss-cn-hangzhou", ""},
         "OSSBRIDGE_REGION oss-cn-hangzhou is the endpoint's spelling; the region id is "
         "cn-hangzhou"},
        {{"", "OSS-cn-hangzhou-internal", "v4"},
         "OSSBRIDGE_REGION OSS-cn-hangzhou-internal is the endpoint's spelling; the region id is "
         "cn-hangzhou"},
        {{"", "", "", "0"}, "OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000"},
        {{"", "", "", "1001"}, "OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000"},
        {{"", "", "", "-5"}, "OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000"},
        {{"", "", "", "100 "}, "OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000"},
        {{"", "", "", "1e3"}, "OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000"},
        {{"", "", "", "99999999999999999999"},
         "OSSBRIDGE_LIST_PAGE_KEYS is not a number from 1 to 1000"},
    };
    for (const Case &c : cases) {
        ServiceSettings settings = ResolveSettings(c.given, kDefaults);
        EXPECT_EQ(settings.error, c.error) << c.given.endpoint << c.given.region
                                           << c.given.signature << c.given.listPageKeys;
        EXPECT_EQ(settings.error.find_first_of("\r\n"), std::string::npos);
    }
}

TEST(ResolveSettings, ListPageKeysDefaultTo100AndTakeOneTo1000) {
    struct Case {
        std::string given, fromBuild;
        int keys;
    } cases[] = {
        {"", "", 100}, {"1", "", 1}, {"1000", "", 1000}, {"250", "", 250}, {"", "500", 500},
        {"20", "500", 20},
    };
    for (const Case &c : cases) {
        SettingTexts defaults = kDefaults;
        defaults.listPageKeys = c.fromBuild;
        ServiceSettings settings = ResolveSettings({"", "", "", c.given}, defaults);
        EXPECT_EQ(settings.error, "") << c.given;
        EXPECT_EQ(settings.listPageKeys, c.keys) << c.given;
    }
}

TEST(ResolveSettings, ARegionIdStartingLikeAnEndpointIsNoMistakeUnlessItNamesOne) {
    // Only oss-REGION is the endpoint's spelling; other ids pass as given.
    for (const char *region : {"cn-hangzhou", "ossregion", "oss"}) {
        ServiceSettings settings = ResolveSettings({"", region, ""}, kDefaults);
        EXPECT_EQ(settings.error, "") << region;
        EXPECT_EQ(settings.region, region);
    }
}

TEST(ResolveUrlExpiry, OneTo604800SecondsElseOneErrorPerProblem) {
    struct Case {
        std::string text;
        long seconds;
        std::string error;
    } cases[] = {
        {"", 0, ""},
        {"1", 1, ""},
        {"3600", 3600, ""},
        {"604800", 604800, ""},
        {"0", 0, "OSSBRIDGE_URL_EXPIRES is not from 1 to 604800 seconds"},
        {"604801", 0, "OSSBRIDGE_URL_EXPIRES is not from 1 to 604800 seconds"},
        {"99999999999999999999", 0, "OSSBRIDGE_URL_EXPIRES is not from 1 to 604800 seconds"},
        {"-1", 0, "OSSBRIDGE_URL_EXPIRES is not a whole number of seconds"},
        {"1h", 0, "OSSBRIDGE_URL_EXPIRES is not a whole number of seconds"},
        {" 60", 0, "OSSBRIDGE_URL_EXPIRES is not a whole number of seconds"},
        {"60\r\nX: y", 0, "OSSBRIDGE_URL_EXPIRES is not a whole number of seconds"},
    };
    for (const Case &c : cases) {
        UrlExpiry expiry = ResolveUrlExpiry(c.text);
        EXPECT_EQ(expiry.seconds, c.seconds) << c.text;
        EXPECT_EQ(expiry.error, c.error) << c.text;
    }
}

}  // namespace
