#include "rest/bucket_name.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(IsBucketName, TheServiceNamingRule) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"abc", true},
        {"my-bucket-01", true},
        {"0a9", true},
        {std::string(63, 'b'), true},
        {"ab", false},
        {std::string(64, 'b'), false},
        {"", false},
        {"-abc", false},
        {"abc-", false},
        {"Abc", false},
        {"a_b", false},
        {"a.b", false},
        // Names that would move a request elsewhere or add lines to it.
        {"demo.attacker.test:8443?", false},
        {"demo/x", false},
        {"demo?x=1", false},
        {"demo#x", false},
        {"demo:81", false},
        {"user@demo", false},
        {"demo\r\nX-Injected: 1", false},
        {"demo\nGET / HTTP/1.1", false},
        {"de mo", false},
        {"demo%2f", false},
        {std::string("de\0mo", 5), false},
        // GBK text (U+4F60) and the "?" a failed conversion leaves.
        {"\xc4\xe3\xc4\xe3", false},
        {"dem?", false},
    };
    for (const Case &c : cases) EXPECT_EQ(IsBucketName(c.name), c.valid) << c.name;
}

}  // namespace
