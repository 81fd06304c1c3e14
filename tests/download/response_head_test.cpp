#include "download/response_head.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ResponseHead, StatusOnlyFromAnHttp1StatusLine) {
    struct Case {
        std::string head;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200}, {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.1 204\r\n\r\n", 204},    {"HTTP/1.1 200", -1},
        {"HTTP/1.1  200 OK\r\n\r\n", -1}, {"HTTP/1.1 2x0 OK\r\n\r\n", -1},
        {"HTTP/1.1 2000 OK\r\n\r\n", -1}, {"HTTP/11. 200 OK\r\n\r\n", -1},
        {"http/1.1 200 OK\r\n\r\n", -1},  {"GARBAGE!!200 OK\r\n\r\n", -1},
        {" HTTP/1.1 200 OK\r\n\r\n", -1}, {"", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(download::StatusOf(c.head), c.status) << c.head;
}

TEST(ResponseHead, LengthOnlyFromItsOwnWellFormedLine) {
    const std::string status = "HTTP/1.1 200 OK\r\n";
    struct Case {
        std::string lines;  // after the status line, before the blank line
        long long length;
    } cases[] = {
        {"Content-Length: 5\r\n", 5},
        {"Content-Length:5\r\n", 5},
        {"cOnTeNt-LeNgTh:\t 5 \t\r\n", 5},
        {"Content-Length: 5368709120\r\n", 5368709120LL},
        {"Content-Length: 9223372036854775807\r\n", 9223372036854775807LL},
        {"Content-Length: 9223372036854775808\r\n", 0},
        {"Content-Length: 0\r\n", 0},
        {"Content-Length: \r\n", 0},
        {"Content-Length: -5\r\n", 0},
        {"Content-Length: +5\r\n", 0},
        {"Content-Length: 1 0\r\n", 0},
        {"Content-Length: 5, 5\r\n", 0},
        {"Content-Length : 5\r\n", 0},
        {" Content-Length: 5\r\n", 0},
        {"X-Note: a\nContent-Length: 5\r\n", 0},
        {"X-Note: Content-Length: 7\r\nContent-Length: 5\r\n", 5},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", 5},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", 0},
        {"Content-Length: 5\r\nContent-Length: x\r\n", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(download::ContentLengthOf(status + c.lines + "\r\n"), c.length) << c.lines;
    }
    // Nothing after the blank line belongs to the head.
    EXPECT_EQ(download::ContentLengthOf(status + "\r\nContent-Length: 5\r\n\r\n"), 0);
}

}  // namespace
