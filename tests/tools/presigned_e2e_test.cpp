// Presigned addresses of both forms and security tokens, against a private
// bucket: each address is signed here by hand, from the service's
// documented forms, and sent as a plain GET.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/percent_encoding.h"
#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

const char kRegion[] = "cn-hangzhou";
const char kToken[] = "CAIS+tok/en=";  // a token's own "+", "/" and "=" must survive the query

struct Signer {
    std::string id = "test-id";
    std::string secret = "test-secret";
    std::string token;  // "" none
};

// The V1 form: Signature over "GET\n\n\n<Expires>\n/b/<key>[?security-token=<token>]".
std::string PresignV1(const std::string &key, const Signer &signer, std::time_t expires,
                      const std::string &signed_key = "") {
    std::string resource = "/b/" + (signed_key.empty() ? key : signed_key);
    if (!signer.token.empty()) resource += "?security-token=" + signer.token;
    std::string expires_text = std::to_string(expires);
    std::string signature = V1SignatureOver(signer.secret, "GET", "", "", expires_text, resource);
    std::string target =
        "/" + PercentEncode(key, true) + "?OSSAccessKeyId=" + PercentEncode(signer.id, false) +
        "&Expires=" + expires_text + "&Signature=" + PercentEncode(signature, false);
    if (!signer.token.empty()) target += "&security-token=" + PercentEncode(signer.token, false);
    return target;
}

// The V4 form: the canonical request of a plain GET (no signed headers, an
// empty additional-headers line, UNSIGNED-PAYLOAD) over the sorted query
// without x-oss-signature.
std::string PresignV4(const std::string &key, const Signer &signer, std::time_t when, long seconds,
                      const std::string &signed_key = "", long signed_seconds = 0) {
    std::string date_time = V4DateTime(when);
    std::string credential =
        signer.id + "/" + date_time.substr(0, 8) + "/" + kRegion + "/oss/aliyun_v4_request";
    auto query = [&](long expires) {
        std::string text = "x-oss-credential=" + PercentEncode(credential, false) +
                           "&x-oss-date=" + date_time + "&x-oss-expires=" + std::to_string(expires);
        if (!signer.token.empty())
            text += "&x-oss-security-token=" + PercentEncode(signer.token, false);
        return text + "&x-oss-signature-version=OSS4-HMAC-SHA256";
    };
    std::string canonical =
        "GET\n/b/" + PercentEncode(signed_key.empty() ? key : signed_key, true) + "\n" +
        query(signed_seconds ? signed_seconds : seconds) + "\n\n\nUNSIGNED-PAYLOAD";
    return "/" + PercentEncode(key, true) + "?" + query(seconds) +
           "&x-oss-signature=" + V4SignatureOver(signer.secret, kRegion, date_time, canonical);
}

// Replaces the last character of the signature, wherever it stands.
std::string Tampered(std::string target, const std::string &parameter) {
    size_t at = target.find(parameter + "=");
    size_t end = target.find('&', at);
    size_t last = (end == std::string::npos ? target.size() : end) - 1;
    target[last] = target[last] == 'a' ? 'b' : 'a';
    return target;
}

class PresignedTest : public ossbridge_e2e::LocalServiceTest {
protected:
    // A private bucket; "sts-id" is a temporary key that needs its token.
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        options.region = kRegion;
        options.keys = {{"test-id", "test-secret", ""}, {"sts-id", "sts-secret", kToken}};
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
    static Signer Temporary() { return {"sts-id", "sts-secret", kToken}; }
};

TEST_F(PresignedTest, AddressesOfBothFormsFetchTheObjectTheyName) {
    const std::string keys[] = {"plain.txt", "dir/a b+c.txt", "100%25.txt", "q?x#y.txt",
                                "\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87.txt"};
    std::time_t now = std::time(nullptr);
    for (const std::string &key : keys) {
        ASSERT_TRUE(service().PutObject("b", key, "bytes of " + key));
        for (const Signer &signer : {Signer{}, Temporary()}) {
            const struct {
                const char *scheme;
                std::string target;
            } forms[] = {{"presigned-v1", PresignV1(key, signer, now + 60)},
                         {"presigned-v4", PresignV4(key, signer, now, 60)}};
            for (const auto &form : forms) {
                std::string what = std::string(form.scheme) + " " + signer.id + " " + key;
                service().ClearRequests();
                Reply reply = Send("GET", Host(), form.target);
                EXPECT_EQ(reply.status, 200) << what << "\n" << reply.body;
                EXPECT_EQ(reply.body, "bytes of " + key) << what;
                auto requests = service().Requests();
                ASSERT_EQ(requests.size(), 1u) << what;
                EXPECT_EQ(requests[0].scheme, form.scheme) << what;
                EXPECT_EQ(requests[0].auth, "ok") << what;
                EXPECT_EQ(requests[0].token, !signer.token.empty()) << what;
                // Neither the token nor the address's signature is logged.
                EXPECT_EQ(requests[0].target.find(PercentEncode(kToken, false)), std::string::npos)
                    << what;
                EXPECT_EQ(requests[0].resource.find(kToken), std::string::npos) << what;
                std::string signature = form.target.substr(form.target.rfind("ignature=") + 9);
                signature = signature.substr(0, signature.find('&'));
                EXPECT_EQ(requests[0].target.find(signature), std::string::npos) << what;
            }
        }
    }
}

TEST_F(PresignedTest, RefusalsNameTheirCauseAsTheServiceDoes) {
    ASSERT_TRUE(service().PutObject("b", "a.txt", "a"));
    ASSERT_TRUE(service().PutObject("b", "other.txt", "other"));
    std::time_t now = std::time(nullptr);
    Signer wrong_token = Temporary();
    wrong_token.token = "not-the-token";
    Signer no_token = Temporary();
    no_token.token = "";
    Signer unknown{"nobody", "test-secret", ""};
    struct Case {
        const char *name;
        std::string target;
        int status;
        const char *code;
        const char *message_part;
    } cases[] = {
        {"v1 expired", PresignV1("a.txt", {}, now - 1), 403, "AccessDenied", "expired"},
        {"v4 expired", PresignV4("a.txt", {}, now - 120, 60), 403, "AccessDenied", "expired"},
        {"v4 dated 16 minutes ahead", PresignV4("a.txt", {}, now + 16 * 60, 60), 403,
         "AccessDenied", "future"},
        {"v4 dated 14 minutes ahead", PresignV4("a.txt", {}, now + 14 * 60, 60), 200, "", ""},
        {"v4 asking for more than 7 days", PresignV4("a.txt", {}, now, 604801), 403, "AccessDenied",
         "x-oss-expires"},
        {"v1 tampered signature", Tampered(PresignV1("a.txt", {}, now + 60), "Signature"), 403,
         "SignatureDoesNotMatch", ""},
        {"v4 tampered signature", Tampered(PresignV4("a.txt", {}, now, 60), "x-oss-signature"), 403,
         "SignatureDoesNotMatch", ""},
        {"v1 signed for another key", PresignV1("other.txt", {}, now + 60, "a.txt"), 403,
         "SignatureDoesNotMatch", ""},
        {"v4 signed for another key", PresignV4("other.txt", {}, now, 60, "a.txt"), 403,
         "SignatureDoesNotMatch", ""},
        {"v4 with a longer life than signed", PresignV4("a.txt", {}, now, 3600, "", 60), 403,
         "SignatureDoesNotMatch", ""},
        {"v1 temporary key without its token", PresignV1("a.txt", no_token, now + 60), 403,
         "InvalidSecurityToken", "needs its security token"},
        {"v1 temporary key with another token", PresignV1("a.txt", wrong_token, now + 60), 403,
         "InvalidSecurityToken", "invalid"},
        {"v4 temporary key without its token", PresignV4("a.txt", no_token, now, 60), 403,
         "InvalidSecurityToken", "needs its security token"},
        {"v4 temporary key with another token", PresignV4("a.txt", wrong_token, now, 60), 403,
         "InvalidSecurityToken", "invalid"},
        {"v4 unknown key id", PresignV4("a.txt", unknown, now, 60), 403, "InvalidAccessKeyId", ""},
        {"v1 without Expires", "/a.txt?OSSAccessKeyId=test-id&Signature=x", 403, "AccessDenied",
         "Expires"},
        {"anonymous on a private bucket", "/a.txt", 403, "AccessDenied", "bucket acl"},
    };
    for (const Case &c : cases) {
        Reply reply = Send("GET", Host(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.body;
        EXPECT_EQ(Element(reply.body, "Code"), c.code) << c.name;
        EXPECT_NE(Element(reply.body, "Message").find(c.message_part), std::string::npos)
            << c.name << ": " << reply.body;
    }
    // An expired address says when it expired and what time the service has.
    Reply expired = Send("GET", Host(), PresignV1("a.txt", {}, now - 1));
    EXPECT_FALSE(Element(expired.body, "Expires").empty()) << expired.body;
    EXPECT_FALSE(Element(expired.body, "ServerTime").empty()) << expired.body;
}

// A header-signed request with the token as x-oss-security-token, which
// both header forms sign as the x-oss- header it is.
TEST_F(PresignedTest, HeaderSignedRequestsOfATemporaryKeyCarryTheirToken) {
    std::time_t now = std::time(nullptr);
    std::string date = GmtDate(now);
    auto v1 = [&](const std::string &token, bool sign_token) {
        // The signed x-oss- line stands before the resource, as in the string to sign.
        std::string signed_part =
            (sign_token ? "x-oss-security-token:" + token + "\n" : "") + std::string("/b/");
        Headers headers = {
            {"Date", date},
            {"Authorization",
             "OSS sts-id:" + V1SignatureOver("sts-secret", "GET", "", "", date, signed_part)}};
        if (!token.empty()) headers.emplace_back("x-oss-security-token", token);
        return headers;
    };
    auto v4 = [&](const std::string &token, bool sign_token) {
        std::string date_time = V4DateTime(now);
        std::string canonical =
            "GET\n/b/\n\nx-oss-content-sha256:UNSIGNED-PAYLOAD\nx-oss-date:" + date_time + "\n" +
            (sign_token ? "x-oss-security-token:" + token + "\n" : "") + "\n\nUNSIGNED-PAYLOAD";
        Headers headers = {
            {"x-oss-date", date_time},
            {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"},
            {"Authorization", "OSS4-HMAC-SHA256 Credential=sts-id/" + date_time.substr(0, 8) + "/" +
                                  kRegion + "/oss/aliyun_v4_request,Signature=" +
                                  V4SignatureOver("sts-secret", kRegion, date_time, canonical)}};
        if (!token.empty()) headers.emplace_back("x-oss-security-token", token);
        return headers;
    };
    Headers with_token = Signed("GET", "/b/", "");
    with_token.emplace_back("x-oss-security-token", kToken);
    struct Case {
        const char *name;
        Headers headers;
        int status;
        const char *code;
        const char *scheme;
        bool token;
    } cases[] = {
        {"v1 with its token", v1(kToken, true), 200, "", "v1", true},
        {"v1 without a token", v1("", false), 403, "InvalidSecurityToken", "v1", false},
        {"v1 with another token", v1("other", true), 403, "InvalidSecurityToken", "v1", true},
        {"v1 with its token left out of the signature", v1(kToken, false), 403,
         "SignatureDoesNotMatch", "v1", true},
        {"v4 with its token", v4(kToken, true), 200, "", "v4", true},
        {"v4 without a token", v4("", false), 403, "InvalidSecurityToken", "v4", false},
        {"v4 with its token left out of the signature", v4(kToken, false), 403,
         "SignatureDoesNotMatch", "v4", true},
        {"a key without a token keeps working", Signed("GET", "/b/", ""), 200, "", "v1", false},
        {"a key without a token refuses one", with_token, 403, "InvalidSecurityToken", "v1", true},
    };
    for (const Case &c : cases) {
        service().ClearRequests();
        Reply reply = Send("GET", Host(), "/", "", c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.body;
        EXPECT_EQ(Element(reply.body, "Code"), c.code) << c.name;
        auto requests = service().Requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].scheme, c.scheme) << c.name;
        EXPECT_EQ(requests[0].token, c.token) << c.name;
        // The log says whether a token came, never which.
        for (const auto &h : requests[0].headers)
            EXPECT_EQ(h.second.find(kToken), std::string::npos) << c.name << ": " << h.first;
    }
}

}  // namespace
}  // namespace osslocal_test
