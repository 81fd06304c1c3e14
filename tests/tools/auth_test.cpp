// Authorization checks against a fixed clock, without a network.
#include "auth.h"

#include <gtest/gtest.h>

#include "tools/signer.h"

namespace osslocal {
namespace {

constexpr std::time_t kNow = 1175024202;  // Tue, 27 Mar 2007 19:36:42 GMT

HeaderList SignedHeaders(const std::string& scheme, const std::string& resource,
                         const std::string& secret = "secret") {
  std::string date = "Tue, 27 Mar 2007 19:36:42 GMT";
  return {{"Date", date},
          {"Authorization", scheme + " id:" + osslocal_test::Sign(secret, "GET\n\n\n" + date + "\n" + resource)}};
}

TEST(AuthTest, EachSchemeSignsItsOwnFormOfTheResource) {
  AuthConfig config;
  config.keys = {{"id", "secret"}};
  const SignedResources resources{"/b/a b+c", "/b/a%20b%2Bc"};
  struct Case {
    const char* scheme;
    std::string signed_resource;
    std::string result;
  } cases[] = {{"OSS", "/b/a b+c", "ok"},
               {"OSS", "/b/a%20b%2Bc", "SignatureDoesNotMatch"},
               {"AWS", "/b/a%20b%2Bc", "ok"},
               {"AWS", "/b/a b+c", "SignatureDoesNotMatch"}};
  for (const Case& c : cases) {
    AuthOutcome outcome = Authenticate(config, "GET", SignedHeaders(c.scheme, c.signed_resource),
                                       resources, false, kNow);
    EXPECT_EQ(outcome.result, c.result) << c.scheme << " " << c.signed_resource;
    EXPECT_EQ(outcome.key_id, "id");
  }
}

TEST(AuthTest, RefusalsCarryStatusAndCode) {
  AuthConfig config;
  config.keys = {{"id", "secret"}};
  const SignedResources resources{"/b/", "/b/"};
  struct Case {
    const char* name;
    HeaderList headers;
    bool anonymous_allowed;
    int status;
    std::string code;
  } cases[] = {
      {"no authorization, write", {}, false, 403, "AccessDenied"},
      {"no authorization, read", {}, true, 0, ""},
      {"unknown scheme", {{"Authorization", "Bearer x"}, {"Date", "Tue, 27 Mar 2007 19:36:42 GMT"}}, false, 400, "InvalidArgument"},
      {"no colon", {{"Authorization", "OSS idsig"}}, false, 400, "InvalidArgument"},
      {"unknown id", {{"Authorization", "OSS other:sig"}}, false, 403, "InvalidAccessKeyId"},
      {"no date", {{"Authorization", "OSS id:sig"}}, false, 403, "AccessDenied"},
      {"wrong secret", SignedHeaders("OSS", "/b/", "nope"), false, 403, "SignatureDoesNotMatch"},
  };
  for (const Case& c : cases) {
    AuthOutcome outcome = Authenticate(config, "GET", c.headers, resources, c.anonymous_allowed, kNow);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.code, c.code) << c.name;
  }
  EXPECT_EQ(Authenticate(config, "GET", {}, resources, true, kNow).result, "anonymous");
}

TEST(AuthTest, ClockSkewLimitIsInclusive) {
  AuthConfig config;
  config.keys = {{"id", "secret"}};
  config.max_skew_seconds = 900;
  const SignedResources resources{"/b/", "/b/"};
  EXPECT_EQ(Authenticate(config, "GET", SignedHeaders("OSS", "/b/"), resources, false, kNow + 900).result, "ok");
  EXPECT_EQ(Authenticate(config, "GET", SignedHeaders("OSS", "/b/"), resources, false, kNow - 901).result,
            "RequestTimeTooSkewed");
}

}  // namespace
}  // namespace osslocal
