// Reading the two request documents and the fault-rule text.
#include "xml.h"

#include <gtest/gtest.h>

#include "faults.h"

namespace osslocal {
namespace {

TEST(XmlTest, CompleteBodyGivesPartsInListOrderWithoutQuotes) {
    std::vector<CompletedPart> parts;
    ASSERT_TRUE(ParseCompleteBody(
        "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>AB</ETag></Part>"
        "<Part><PartNumber>3</PartNumber><ETag>&quot;CD&quot;</ETag></Part>"
        "<Part>\n  <PartNumber>2</PartNumber>\n  "
        "<ETag>\"EF\"</ETag>\n</Part></CompleteMultipartUpload>",
        &parts));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].number, 1);
    EXPECT_EQ(parts[0].etag, "AB");
    EXPECT_EQ(parts[1].number, 3);
    EXPECT_EQ(parts[1].etag, "CD");
    EXPECT_EQ(parts[2].number, 2);
    EXPECT_EQ(parts[2].etag, "EF");
    std::vector<CompletedPart> none;
    EXPECT_FALSE(ParseCompleteBody("<Other/>", &none));
    EXPECT_FALSE(ParseCompleteBody(
        "<CompleteMultipartUpload><Part><PartNumber>x</PartNumber><ETag>A</ETag></Part>"
        "</CompleteMultipartUpload>",
        &none));
}

TEST(XmlTest, DeleteBodyDecodesEntitiesAndReadsQuiet) {
    // The opening the library sends, with its trailing space.
    DeleteRequest request;
    ASSERT_TRUE(ParseDeleteBody(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet> "
        "<Object><Key>a&amp;b</Key></Object><Object><Key>&lt;x&gt; &quot;&apos;</Key></Object>"
        "<Object><Key>&#20013;</Key></Object></Delete>",
        &request));
    EXPECT_TRUE(request.quiet);
    EXPECT_EQ(request.keys, (std::vector<std::string>{"a&b", "<x> \"'", "\xE4\xB8\xAD"}));
    DeleteRequest verbose;
    ASSERT_TRUE(ParseDeleteBody("<Delete><Object><Key>k</Key></Object></Delete>", &verbose));
    EXPECT_FALSE(verbose.quiet);
    DeleteRequest empty;
    ASSERT_TRUE(ParseDeleteBody("<Delete><Quiet>true</Quiet> </Delete>", &empty));
    EXPECT_TRUE(empty.keys.empty());
    DeleteRequest broken;
    EXPECT_FALSE(ParseDeleteBody("<Delete><Object><Key>k</Object></Delete>", &broken));
    EXPECT_FALSE(ParseDeleteBody("garbage", &broken));
}

TEST(FaultRuleTest, ParsesTextAndRejectsBadItems) {
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(ParseFaultRule(
        "method=PUT,path=/d/*,sub=partNumber,nth=2,times=0,action=stall,ms=5", &rule, &error))
        << error;
    EXPECT_EQ(rule.method, "PUT");
    EXPECT_EQ(rule.path, "/d/*");
    EXPECT_EQ(rule.sub, "partNumber");
    EXPECT_EQ(rule.nth, 2);
    EXPECT_EQ(rule.times, 0);
    EXPECT_EQ(rule.action, FaultAction::kStall);
    EXPECT_EQ(rule.stall_ms, 5);
    for (const char *bad :
         {"", "method=PUT", "action=explode", "nth=0,action=close", "status=99,action=status",
          "noequals,action=close", "colour=red,action=close"})
        EXPECT_FALSE(ParseFaultRule(bad, &rule, &error)) << bad;
}

TEST(FaultRuleTest, FiresOnTheNthMatchForTimesRequests) {
    Faults faults;
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(
        ParseFaultRule("method=PUT,sub=partNumber,nth=2,times=2,action=close", &rule, &error));
    faults.Add(rule);
    std::vector<bool> fired;
    const std::vector<std::string> part = {"partNumber", "uploadId"};
    fired.push_back(faults.Match("PUT", "/k", part, 1).has_value());  // 1st match
    fired.push_back(faults.Match("GET", "/k", part, 2).has_value());  // other verb
    fired.push_back(faults.Match("PUT", "/k", {}, 3).has_value());    // no sub-resource
    fired.push_back(faults.Match("PUT", "/k", part, 4).has_value());  // 2nd: fires
    fired.push_back(faults.Match("PUT", "/k", part, 1).has_value());  // 3rd: fires
    fired.push_back(faults.Match("PUT", "/k", part, 2).has_value());  // 4th: spent
    EXPECT_EQ(fired, (std::vector<bool>{false, false, false, true, true, false}));
}

TEST(FaultRuleTest, RequestNumberOnTheConnectionSelectsWhatMatches) {
    Faults faults;
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(ParseFaultRule("request=3,times=0,action=close-after", &rule, &error)) << error;
    EXPECT_EQ(rule.action, FaultAction::kCloseAfter);
    faults.Add(rule);
    std::vector<bool> fired;
    for (unsigned long long number : {1, 2, 3, 1, 3, 4})
        fired.push_back(faults.Match("GET", "/", {}, number).has_value());
    EXPECT_EQ(fired, (std::vector<bool>{false, false, true, false, true, false}));

    ASSERT_TRUE(ParseFaultRule("action=idle-close,ms=250", &rule, &error)) << error;
    EXPECT_EQ(rule.action, FaultAction::kIdleClose);
    EXPECT_EQ(rule.stall_ms, 250);
    EXPECT_FALSE(ParseFaultRule("request=0,action=close-after", &rule, &error));
}

TEST(FaultRuleTest, GlobMatchesRunsAndSingleBytes) {
    struct Case {
        const char *pattern;
        const char *text;
        bool match;
    } cases[] = {{"*", "/anything", true},     {"/d/*", "/d/x/y", true},
                 {"/d/*", "/e/x", false},      {"/?.bin", "/a.bin", true},
                 {"/?.bin", "/ab.bin", false}, {"*.bin", "/x.bin", true},
                 {"*.bin", "/x.bin2", false},  {"/a*b*c", "/aXbYc", true}};
    for (const Case &c : cases)
        EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace osslocal
