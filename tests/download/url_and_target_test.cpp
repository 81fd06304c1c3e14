#include <gtest/gtest.h>

#include <string>

#include "download/request_target.h"
#include "platform/url.h"

namespace {

TEST(ParseUrl, SplitsServerObjectAndPort) {
    struct Case {
        std::wstring url;
        bool ok;
        std::wstring server;
        std::wstring object;
        int port;
    } cases[] = {
        {L"http://b.oss.example.com/dir/a.txt", true, L"b.oss.example.com", L"/dir/a.txt", 80},
        {L"HTTP://h:8080/a?x=1", true, L"h", L"/a?x=1", 8080},
        {L"https://h/a", true, L"h", L"/a", 443},
        {L"http://h", true, L"h", L"/", 80},
        {L"http://h?q", true, L"h", L"/?q", 80},
        {L"http://user:pw@h:81/a", true, L"h", L"/a", 81},
        // Object keys are kept whole: spaces, "#" and an "@" after the path.
        {L"http://h/my file#2@x.txt", true, L"h", L"/my file#2@x.txt", 80},
        {L"http://h/\x4f60\x597d.txt", true, L"h", L"/\x4f60\x597d.txt", 80},
        {L"ftp://h/a", false, L"", L"", 0},
        {L"h/a", false, L"", L"", 0},
        {L"http:///a", false, L"", L"", 0},
        {L"http://h:/a", false, L"", L"", 0},
        {L"http://h:0/a", false, L"", L"", 0},
        {L"http://h:65536/a", false, L"", L"", 0},
        {L"http://h:8x/a", false, L"", L"", 0},
    };
    for (const Case &c : cases) {
        platform::UrlParts parts;
        parts.server = L"stale";
        EXPECT_EQ(platform::ParseUrl(c.url, parts), c.ok) << std::string(c.url.begin(), c.url.end());
        EXPECT_EQ(parts.server, c.server);
        EXPECT_EQ(parts.object, c.object);
        EXPECT_EQ(parts.port, c.port);
    }
}

TEST(EscapeRequestTarget, EscapesOnlyWhatMayNotStandInARequestLine) {
    struct Case {
        std::string path;
        std::string target;
    } cases[] = {
        {"/dir/a.txt?x=1&y=2", "/dir/a.txt?x=1&y=2"},
        {"/my file.txt", "/my%20file.txt"},
        {"/already%20escaped", "/already%20escaped"},
        {"/\xe4\xbd\xa0\xe5\xa5\xbd", "/%E4%BD%A0%E5%A5%BD"},  // UTF-8 of two Chinese characters
        {"/q\"<>\\^`{|}", "/q%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/tab\there\r\n\x7f", "/tab%09here%0D%0A%7F"},
        {"/keep!$&'()*+,;=:@~-._#[]", "/keep!$&'()*+,;=:@~-._#[]"},
    };
    for (const Case &c : cases) EXPECT_EQ(download::EscapeRequestTarget(c.path), c.target) << c.path;
}

}  // namespace
