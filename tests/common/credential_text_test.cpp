#include <gtest/gtest.h>

#include <string>

#include "common/credential_text.h"

namespace {

TEST(CredentialText, OnlyPrintableAsciiWithoutSpaces) {
    const std::string good[] = {"", "LTAI5tQ2xyz", "STS.NUx-_~.=+/%&", "!\"#$'()*,:;<>?@[\\]^`{|}"};
    const std::string bad[] = {"a b",  "id\r\nX: 1", "\t",       std::string("a\0b", 3),
                               "\x1f", "\x7f",       "\xCE\xC4", "\xFF"};
    for (const std::string &text : good) {
        EXPECT_TRUE(IsCredentialText(text)) << text;
        EXPECT_EQ(CredentialError("the access key id", text), "");
    }
    for (const std::string &text : bad) {
        EXPECT_FALSE(IsCredentialText(text)) << testing::PrintToString(text);
        EXPECT_EQ(CredentialError("the access key id", text),
                  "the access key id is not printable ASCII without spaces");
    }
}

}  // namespace
