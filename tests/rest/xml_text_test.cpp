#include <string>

#include <gtest/gtest.h>

#include "rest/xml_text.h"

namespace {

TEST(XmlText, EscapeReplacesTheFiveMarkupCharactersOnly) {
    EXPECT_EQ(EscapeXmlText("a&b<c>d\"e'f \xd6\xd0&amp;"),
              "a&amp;b&lt;c&gt;d&quot;e&apos;f \xd6\xd0&amp;amp;");
    EXPECT_EQ(EscapeXmlText(""), "");
}

TEST(XmlText, DecodeReadsEntitiesAndCharacterReferences) {
    struct Case {
        const char *text;
        const char *decoded;
    } cases[] = {
        {"a&amp;b", "a&b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&amp;amp;", "&amp;"},  // one level only
        {"&#65;&#x42;&#x0043;", "ABC"},
        {"&#x4E2D;&#25991;", "\xd6\xd0\xce\xc4"},  // "中文" in GBK
        {"&#x1F600;", "?"},                        // no GBK form
        {"\xd6\xd0&amp;", "\xd6\xd0&"},
        // Not well formed: kept as written.
        {"a & b", "a & b"},
        {"&amp", "&amp"},
        {"&nbsp;", "&nbsp;"},
        {"&#;&#x;&#xZ1;&#12a;", "&#;&#x;&#xZ1;&#12a;"},
        {"&#0;&#xD800;&#x110000;&#99999999999;", "&#0;&#xD800;&#x110000;&#99999999999;"},
        {"&&amp;", "&&"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DecodeXmlText(c.text), c.decoded) << c.text;
    }
}

TEST(XmlText, DecodeUndoesEscape) {
    const std::string key = "a&b<c>\"d'e&amp; \xd5\xd5\xc6\xac";
    EXPECT_EQ(DecodeXmlText(EscapeXmlText(key)), key);
}

}  // namespace
