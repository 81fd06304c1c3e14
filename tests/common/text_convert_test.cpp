#include <gtest/gtest.h>

#include <cstring>

#include "common/text_convert.h"

namespace {

// GBK bytes of a few texts the library uses.
const char kGbkChinese[] = "\xD6\xD0\xCE\xC4";                          // 中文
const char kGbkConnectionError[] = "\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3";  // 连接错误

struct RoundTrip {
    const char *ansi;
    const wchar_t *wide;
    const char *utf8;
};

TEST(TextConvert, GbkWideAndUtf8AgreeBothWays) {
    const RoundTrip cases[] = {
        {"", L"", ""},
        {"plain ascii /a b+c.txt", L"plain ascii /a b+c.txt", "plain ascii /a b+c.txt"},
        {kGbkChinese, L"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {kGbkConnectionError, L"\u8fde\u63a5\u9519\u8bef",
         "\xE8\xBF\x9E\xE6\x8E\xA5\xE9\x94\x99\xE8\xAF\xAF"},
    };
    for (const RoundTrip &c : cases) {
        EXPECT_EQ(AnsiToWideText(c.ansi), c.wide) << c.ansi;
        EXPECT_EQ(WideToAnsiText(c.wide), c.ansi) << c.ansi;
        EXPECT_EQ(WideToUtf8Text(c.wide), c.utf8) << c.ansi;
        EXPECT_EQ(AnsiToUtf8Text(c.ansi), c.utf8) << c.ansi;
        EXPECT_EQ(Utf8ToAnsiText(c.utf8), c.ansi) << c.ansi;
    }
}

TEST(TextConvert, UnmappableCharactersBecomeQuestionMarks) {
    // Thai and an emoji have no GBK form. Windows replaces each UTF-16 unit,
    // so the emoji (two units there) becomes two.
#ifdef _WIN32
    EXPECT_EQ(WideToAnsiText(L"a\u0e01b\U0001F600c"), "a?b??c");
#else
    EXPECT_EQ(WideToAnsiText(L"a\u0e01b\U0001F600c"), "a?b?c");
#endif
    EXPECT_EQ(Utf8ToAnsiText("x\xE0\xB8\x81y"), "x?y");
    // Malformed input converts what it can.
    EXPECT_EQ(Utf8ToAnsiText("a\xFF"
                             "b"),
              "a?b");
    EXPECT_EQ(AnsiToWideText("a\xD6"), L"a?");  // a lead byte cut off at the end
}

TEST(TextConvert, BuffersHaveTheSizesCallersRelyOn) {
    std::vector<wchar_t> wide = AnsiToWide(kGbkChinese);
    EXPECT_EQ(wide.size(), 5u);  // input bytes + 1
    EXPECT_EQ(std::wstring(wide.data()), L"\u4e2d\u6587");
    EXPECT_EQ(wide[2], L'\0');

    std::vector<char> ansi = WideToAnsi(L"\u4e2d\u6587");
    ASSERT_EQ(ansi.size(), 6u);  // 2 * length + 2
    EXPECT_EQ(std::memcmp(ansi.data(), kGbkChinese, 4), 0);
    EXPECT_EQ(ansi[4], '\0');
    EXPECT_EQ(ansi[5], '\0');

    // A character beyond the BMP counts as two UTF-16 units.
    EXPECT_EQ(WideToAnsi(L"\U0001F600").size(), 6u);

    std::vector<char> utf8 = WideToUtf8(L"\u4e2d");
    ASSERT_EQ(utf8.size(), 4u);  // converted bytes + 1
    EXPECT_STREQ(utf8.data(), "\xE4\xB8\xAD");

    EXPECT_EQ(AnsiToWide("").size(), 1u);
    EXPECT_EQ(WideToAnsi(L"").size(), 2u);
    EXPECT_EQ(WideToUtf8(L"").size(), 1u);
    EXPECT_EQ(AnsiToWide(nullptr).size(), 1u);
}

TEST(TextConvert, StopsAtTheFirstZero) {
    EXPECT_EQ(AnsiToWideText(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(Utf8ToAnsiText(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
