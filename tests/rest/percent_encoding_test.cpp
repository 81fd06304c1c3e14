#include <string>

#include <gtest/gtest.h>

#include "common/percent_encoding.h"

namespace {

TEST(PercentEncoding, UnreservedStayAndEverythingElseIsEscaped) {
    const std::string unreserved = "ABCXYZabcxyz0189-._~";
    struct Case {
        std::string text;
        std::string path;
        std::string query;
    } cases[] = {
        {unreserved, unreserved, unreserved},
        {"dir/sub/", "dir/sub/", "dir%2Fsub%2F"},
        {" #?&%+=:;,@!$'()*[]", "%20%23%3F%26%25%2B%3D%3A%3B%2C%40%21%24%27%28%29%2A%5B%5D",
         "%20%23%3F%26%25%2B%3D%3A%3B%2C%40%21%24%27%28%29%2A%5B%5D"},
        {"\xe4\xb8\xad", "%E4%B8%AD", "%E4%B8%AD"},
        {std::string("\x00\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PercentEncode(c.text, true), c.path) << c.text;
        EXPECT_EQ(PercentEncode(c.text, false), c.query) << c.text;
    }
}

}  // namespace
