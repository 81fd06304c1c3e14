#include <gtest/gtest.h>

#include "common/strings.h"

namespace {

struct BetweenCase {
    const char *source, *begin, *end, *expected;
};

TEST(GetBetween, TakesTextBetweenFirstMarkers) {
    const BetweenCase cases[] = {
        {"<a>x</a><a>y</a>", "<a>", "</a>", "x"},
        {"no markers here", "<a>", "</a>", "no markers here"},  // neither marker
        {"head<a>tail", "<a>", "</a>", "tail"},                 // no end marker
        {"x</a>y", "<a>", "</a>", "x"},                         // no begin marker
        {"</a><a>v</a>", "<a>", "</a>", "v"},                   // end searched after begin
        {"http://host/path", "://", "/", "host"},
        {"host", "://", "/", "host"},
        {"", "<a>", "</a>", ""},
    };
    for (const BetweenCase &c : cases) {
        EXPECT_EQ(GetBetween(std::string(c.source), c.begin, c.end), c.expected) << c.source;
    }
}

struct ReplaceCase {
    const char *source, *search, *replacement, *expected;
};

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
    const ReplaceCase cases[] = {
        {"a b+c.txt", " ", "-", "a-b+c.txt"},
        {"aaa", "a", "aa", "aaaaaa"},  // a replacement is never searched again
        {"abab", "ab", "b", "bb"},
        {"aaaa", "aa", "a", "aa"},  // resumes after the inserted text
        {"C:\\data\\x", "\\", "/", "C:/data/x"},
        {"unchanged", "", "x", "unchanged"},  // empty search text
        {"\"etag\"", "\"", "", "etag"},
        {"", "a", "b", ""},
    };
    for (const ReplaceCase &c : cases) {
        EXPECT_EQ(ReplaceAll(std::string(c.source), c.search, c.replacement), c.expected)
            << c.source;
    }
}

TEST(ReplaceAll, WorksOnWideText) {
    EXPECT_EQ(ReplaceAll(std::wstring(L"a b+c.txt"), L" ", L"-"), L"a-b+c.txt");
}

}  // namespace
