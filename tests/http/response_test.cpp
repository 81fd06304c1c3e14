#include "http/response.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(ParseResponseHead, KeysAreTheLastWordOfEachHeaderName) {
    HeaderMap headers = ParseResponseHead(
        "HTTP/1.1 200 OK\r\n"
        "Server: AliyunOSS\r\n"
        "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"
        "Content-Type: application/xml\r\n"
        "Content-Length: 12\r\n"
        "Connection: keep-alive\r\n"
        "x-oss-request-id: 5A1B\r\n"
        "ETag: \"5D41402ABC4B2A76B9719D911017C592\"\r\n"
        "\r\n");
    HeaderMap expected{{"responeCode", "200"},
                       {"Server", "AliyunOSS"},
                       {"Date", "Thu, 17 Nov 2005 18:49:58 GMT"},
                       {"Type", "application/xml"},
                       {"Length", "12"},
                       {"Connection", "keep-alive"},
                       {"id", "5A1B"},
                       {"ETag", "\"5D41402ABC4B2A76B9719D911017C592\""}};
    EXPECT_EQ(headers, expected);
}

TEST(ParseResponseHead, StatusTextAndLaterLinesWin) {
    struct Case {
        std::string head;
        HeaderMap expected;
    } cases[] = {
        {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
         {{"responeCode", "204"}, {"Length", "0"}}},
        {"HTTP/1.1 404 Not Found\r\n\r\n", {{"responeCode", "404"}}},
        {"HTTP/1.1 200 OK\r\nx-oss-object-type: Normal\r\nContent-Type: text/plain\r\n\r\n",
         {{"responeCode", "200"}, {"type", "Normal"}, {"Type", "text/plain"}}},
        {"HTTP/1.1 200 OK\r\nX-A-Length: 1\r\nContent-Length: 2\r\n\r\n",
         {{"responeCode", "200"}, {"Length", "2"}}},
        // Every failed exchange hands over a tag instead of a head.
        {"CONNECTERR", {{"responeCode", "-1"}}},
        {"", {{"responeCode", "-1"}}},
    };
    for (const auto &c : cases) EXPECT_EQ(ParseResponseHead(c.head), c.expected) << c.head;
}

TEST(DeclaresUtf8, OnlyTheTwoUsualSpellings) {
    EXPECT_TRUE(DeclaresUtf8("Content-Type: text/xml; charset=UTF-8\r\n"));
    EXPECT_TRUE(DeclaresUtf8("Content-Type: text/xml; charset=utf-8\r\n"));
    EXPECT_FALSE(DeclaresUtf8("Content-Type: text/xml; charset=Utf-8\r\n"));
    EXPECT_FALSE(DeclaresUtf8("Content-Type: text/xml\r\n"));
}

TEST(Utf8ToAnsiBuffer, ConvertsToGbkAndCountsTheTerminator) {
    std::unique_ptr<char[]> ansi;
    // "中文" in UTF-8 becomes its GBK bytes.
    std::size_t count = Utf8ToAnsiBuffer("<Key>\xe4\xb8\xad\xe6\x96\x87</Key>", ansi);
    const char expected[] = "<Key>\xd6\xd0\xce\xc4</Key>";
    ASSERT_EQ(count, sizeof expected);
    EXPECT_EQ(std::memcmp(ansi.get(), expected, sizeof expected), 0);
    EXPECT_EQ(ansi[count], '\0');
}

}  // namespace
