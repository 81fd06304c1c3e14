#include "http/signature_v4.h"

#include <string>

#include <gtest/gtest.h>

#include "common/percent_encoding.h"
#include "support/test_fronts.h"

namespace {

// 2025-12-01 08:30:15 UTC, the instant of every case below.
constexpr std::time_t kNow = 1764577815;
const char kDateTime[] = "20251201T083015Z";
const char kScope[] = "20251201/cn-hangzhou/oss/aliyun_v4_request";
const std::string kEndpoint = "oss-cn-hangzhou.aliyuncs.com";
const std::string kBucketHost = "b." + kEndpoint;

std::string Hex(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

TEST(V4DateTime, IsUtcInBasicFormat) {
    EXPECT_EQ(V4DateTime(kNow), kDateTime);
    EXPECT_EQ(V4DateTime(0), "19700101T000000Z");
    EXPECT_EQ(V4DateTime(951868799), "20000229T235959Z");
}

TEST(PercentEncode, KeepsOnlyUnreservedBytesAndOptionallySlash) {
    struct Case {
        std::string bytes;
        bool keepSlash;
        std::string expected;
    } cases[] = {
        {"AZaz09-_.~", false, "AZaz09-_.~"},
        {"a b+c#d?e&f%g=h", false, "a%20b%2Bc%23d%3Fe%26f%25g%3Dh"},
        {"a/b/", true, "a/b/"},
        {"a/b/", false, "a%2Fb%2F"},
        {"\xe9\x9b\xaa", true, "%E9%9B%AA"},
        {std::string("\x00\x7f\xff", 3), false, "%00%7F%FF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PercentEncode(c.bytes, c.keepSlash), c.expected) << c.bytes;
}

// Header sets as the front sends them: Date and Content-Length are not
// signed, Content-Md5 only where a body goes with it.
HeaderMap Headers(const std::string &contentType, const std::string &md5 = "") {
    return {{"Content-Length", md5.empty() ? "0" : "5"},
            {"Content-Md5", md5},
            {"Content-Type", contentType},
            {"Date", "Mon, 01 Dec 2025 08:30:15 GMT"},
            {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"},
            {"x-oss-date", kDateTime}};
}

const std::string kSigned = "x-oss-content-sha256:UNSIGNED-PAYLOAD\nx-oss-date:20251201T083015Z\n";
const std::string kOctet = "content-type:application/octet-stream\n";
const std::string kText = "content-md5:XUFAKrxLKna5cZ2REBfFkg==\ncontent-type:text/plain\n";
const std::string kTail = "\n\nUNSIGNED-PAYLOAD";

// Canonical requests written by hand; the digests in the strings to sign from
// `printf '%s' "$canonical_request" | openssl dgst -sha256`.
struct SignerCase {
    const char *name;
    std::string method, host, target;
    HeaderMap headers;
    std::string canonicalRequest;
    std::string digest;
};

const SignerCase kCases[] = {
    {"service request", "GET", kEndpoint, "/", Headers("application/octet-stream"),
     "GET\n/\n\n" + kOctet + kSigned + kTail,
     "fa4ad1fc5bb4302b5b67ab8ed51af5108d963ef471abd6db5679e710f55f0c18"},
    {"listing, first page", "GET", kBucketHost,
     "/?max-keys=100&prefix=photos%2F2026%2F&delimiter=%2F", Headers("application/octet-stream"),
     "GET\n/b/\ndelimiter=%2F&max-keys=100&prefix=photos%2F2026%2F\n" + kOctet + kSigned + kTail,
     "cba89daa0eab6ca17f3909cc4891307e20ccd9237b72cea871402e80013c4a5f"},
    {"listing with a marker and an empty prefix", "GET", kBucketHost,
     "/?max-keys=100&prefix=&delimiter=%2F&marker=a%20b%2Fc", Headers("application/octet-stream"),
     "GET\n/b/\ndelimiter=%2F&marker=a%20b%2Fc&max-keys=100&prefix\n" + kOctet + kSigned + kTail,
     "2dd2059f91847d400e7ddc1e8b7c1f5dd4ae781a2f0ff34be6422690adf0b2d9"},
    {"key with space + # ? & %", "PUT", kBucketHost, "/a%20b%2Bc%23d%3Fe%26f%25g.txt",
     Headers("text/plain", "XUFAKrxLKna5cZ2REBfFkg=="),
     "PUT\n/b/a%20b%2Bc%23d%3Fe%26f%25g.txt\n\n" + kText + kSigned + kTail,
     "6ccbdf35cddf95bd1257c15291b132734c1460a833640f6c96fd94e17c09e672"},
    {"Chinese key", "PUT", kBucketHost, "/%E6%96%87%E4%BB%B6/%E9%9B%AA.txt",
     Headers("text/plain", "XUFAKrxLKna5cZ2REBfFkg=="),
     "PUT\n/b/%E6%96%87%E4%BB%B6/%E9%9B%AA.txt\n\n" + kText + kSigned + kTail,
     "3fd98a77a9e8b424f8290fe30b0c28e916498f00c792f3926b23774fe4ed39e7"},
    {"key ending in /", "PUT", kBucketHost, "/dir/sub/", Headers("application/octet-stream"),
     "PUT\n/b/dir/sub/\n\n" + kOctet + kSigned + kTail,
     "d87e40a78401924f85d17bd0622ee92bfa4d8a76de9e69112f27062ac9ba4d69"},
    {"?uploads", "POST", kBucketHost, "/big.bin?uploads", Headers("application/octet-stream"),
     "POST\n/b/big.bin\nuploads\n" + kOctet + kSigned + kTail,
     "e26313e194f780bb886ed39ef7410b141098f7389fb63a1470981e8f60574434"},
    {"?partNumber=1&uploadId=x", "PUT", kBucketHost, "/big.bin?partNumber=1&uploadId=x",
     Headers("application/octet-stream", "XUFAKrxLKna5cZ2REBfFkg=="),
     "PUT\n/b/big.bin\npartNumber=1&uploadId=x\ncontent-md5:XUFAKrxLKna5cZ2REBfFkg==\n" + kOctet +
         kSigned + kTail,
     "3f6e664da83e9d4ba7d8adccd5a7c8a324124204fd55bed961149cd0fef79636"},
    {"?delete", "POST", kBucketHost, "/?delete",
     Headers("application/octet-stream", "ePbrFwvNFIRnzBrIv+T8Ag=="),
     "POST\n/b/\ndelete\ncontent-md5:ePbrFwvNFIRnzBrIv+T8Ag==\n" + kOctet + kSigned + kTail,
     "44167283c19b8e5761bd750976b6da066a3270461bb6dd4eca311148362cc685"},
    {"upload id that needs encoding", "POST", kBucketHost, "/big.bin?uploadId=x%2By%2Fz",
     Headers("application/octet-stream"),
     "POST\n/b/big.bin\nuploadId=x%2By%2Fz\n" + kOctet + kSigned + kTail,
     "d79a79b8021c9337a95a28100599b01e802c93260f0a5f6e6efa2c6ebe75cd64"},
};

TEST(V4CanonicalRequest, MatchesHandWrittenFormForEachKindOfRequest) {
    for (const SignerCase &c : kCases) {
        EXPECT_EQ(V4CanonicalRequestFor(c.method, c.host, c.target, c.headers, kEndpoint),
                  c.canonicalRequest)
            << c.name;
    }
}

TEST(V4StringToSign, ChainsAlgorithmDateScopeAndDigest) {
    for (const SignerCase &c : kCases) {
        EXPECT_EQ(V4StringToSign(kDateTime, kScope, c.canonicalRequest),
                  std::string("OSS4-HMAC-SHA256\n") + kDateTime + "\n" + kScope + "\n" + c.digest)
            << c.name;
    }
}

TEST(V4CanonicalQuery, SortsByEncodedNameAndKeepsOrderOfRepeats) {
    EXPECT_EQ(V4CanonicalQuery({}), "");
    EXPECT_EQ(V4CanonicalQuery({{"b", "2"}, {"a", ""}, {"b", "1"}, {"A", "x"}}), "A=x&a&b=2&b=1");
    // Encoding decides the order: "%2F" sorts before letters.
    EXPECT_EQ(V4CanonicalQuery({{"k", "v"}, {"/", "s"}}), "%2F=s&k=v");
    EXPECT_EQ(DecodeQuery("uploads&partNumber=1&&x=a%2Bb+c"),
              (QueryParameters{{"uploads", ""}, {"partNumber", "1"}, {"x", "a+b+c"}}));
}

TEST(V4CanonicalHeaders, SignsTypeMd5AndOssHeadersTrimmedAndLowerCased) {
    HeaderMap headers{{"Content-Type", " text/plain "}, {"Content-Md5", ""},
                      {"Content-Length", "5"},          {"Host", "b.example"},
                      {"X-OSS-Meta-A", "\t1 "},         {"x-oss-date", kDateTime}};
    EXPECT_EQ(V4CanonicalHeaders(headers),
              "content-type:text/plain\nx-oss-date:20251201T083015Z\nx-oss-meta-a:1\n");
}

TEST(V4SigningKey, MatchesTheOpensslCommandLine) {
    // for step in DAY REGION oss aliyun_v4_request:
    //   key=$(printf '%s' "$step" | openssl dgst -sha256 -mac HMAC -macopt hexkey:"$key")
    // starting from -macopt key:aliyun_v4SECRET for the day.
    struct Case {
        std::string secret, day, region, key;
    } cases[] = {
        {"SECRET", "20251201", "cn-hangzhou",
         "81ae0bfdbea0cb187b01853c769aebbe876d897cdc90990588e864b8a5c2cdc8"},
        {"other-secret", "20240229", "ap-southeast-1",
         "82205c24b23f14aa8220441f1875e48616891568e11ca71075ee62d15949f281"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hex(V4SigningKey(c.secret, c.day, c.region)), c.key) << c.region;
}

TEST(V4Authorization, NamesCredentialScopeAndSignature) {
    EXPECT_EQ(
        V4Authorization("AKID", kScope, std::string(64, 'a')),
        "OSS4-HMAC-SHA256 Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request,Signature=" +
            std::string(64, 'a'));
}

TEST(BuildRequestHeadV4, SendsBothDatesOfOneInstantAndTheReferenceSignature) {
    // Signatures from `openssl dgst -sha256 -mac HMAC -macopt hexkey:<signing key>` over the
    // string to sign of the cases above.
    struct Case {
        std::string method, host, target, contentType, md5;
        std::uint64_t length;
        std::string expected;
    } cases[] = {
        {"GET", kEndpoint, "", "", "", 0,
         "GET / HTTP/1.1\r\n"
         "Authorization: OSS4-HMAC-SHA256 "
         "Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request,"
         "Signature=d64f3985454404e14469a0b4f0ae974d377e57d466228b71fcb68a86eed6e40f\r\n"
         "Content-Length: 0\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Date: Mon, 01 Dec 2025 08:30:15 GMT\r\n"
         "x-oss-content-sha256: UNSIGNED-PAYLOAD\r\n"
         "x-oss-date: 20251201T083015Z\r\n"
         "Host: " +
             kEndpoint + "\r\n\r\n"},
        {"GET", kBucketHost, "/?max-keys=100&prefix=photos%2F2026%2F&delimiter=%2F", "", "", 0,
         "GET /?max-keys=100&prefix=photos%2F2026%2F&delimiter=%2F HTTP/1.1\r\n"
         "Authorization: OSS4-HMAC-SHA256 "
         "Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request,"
         "Signature=93bc75d0fbf2f75fb51bec22b8fb3aafb51d29fc7b2cc14bfca9df45005f6190\r\n"
         "Content-Length: 0\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Date: Mon, 01 Dec 2025 08:30:15 GMT\r\n"
         "x-oss-content-sha256: UNSIGNED-PAYLOAD\r\n"
         "x-oss-date: 20251201T083015Z\r\n"
         "Host: " +
             kBucketHost + "\r\n\r\n"},
        {"PUT", kBucketHost + ":8443", "/a%20b%2Bc%23d%3Fe%26f%25g.txt", "text/plain",
         "XUFAKrxLKna5cZ2REBfFkg==", 5,
         "PUT /a%20b%2Bc%23d%3Fe%26f%25g.txt HTTP/1.1\r\n"
         "Authorization: OSS4-HMAC-SHA256 "
         "Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request,"
         "Signature=c8058900ac11f471be2723aa1b2a6ab6eacd1dce9e937e09d6d65fbdfd8aa945\r\n"
         "Content-Length: 5\r\n"
         "Content-Md5: XUFAKrxLKna5cZ2REBfFkg==\r\n"
         "Content-Type: text/plain\r\n"
         "Date: Mon, 01 Dec 2025 08:30:15 GMT\r\n"
         "x-oss-content-sha256: UNSIGNED-PAYLOAD\r\n"
         "x-oss-date: 20251201T083015Z\r\n"
         "Host: " +
             kBucketHost + ":8443\r\n\r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BuildRequestHeadV4({"AKID", "SECRET"}, "cn-hangzhou", kEndpoint, c.method, c.host,
                                     c.target, c.contentType, c.length, c.md5, kNow),
                  c.expected);
    }
}

// Presigned addresses at kNow for 3600 seconds, key pair AKID/SECRET, token
// "CAIS+tok/en==" where one is given. Canonical requests written by hand; the
// digests from `printf '%s' "$canonical_request" | openssl dgst -sha256`, the
// signatures from `printf '%s' "$string_to_sign" | openssl dgst -sha256 -mac
// HMAC -macopt hexkey:81ae0bfd...` (the signing key of V4SigningKey's test).
const char kToken[] = "CAIS+tok/en==";
const std::string kCredential = "x-oss-credential=AKID%2F20251201%2Fcn-hangzhou%2Foss%2Faliyun_v4_request";
const std::string kPresignQuery =
    kCredential + "&x-oss-date=20251201T083015Z&x-oss-expires=3600";
const std::string kTokenQuery = "&x-oss-security-token=CAIS%2Btok%2Fen%3D%3D";
const std::string kVersionQuery = "&x-oss-signature-version=OSS4-HMAC-SHA256";

struct PresignCase {
    std::string key;   // raw UTF-8
    std::string path;  // as the address writes it
    bool token;
    std::string canonicalRequest;
    std::string digest;
    std::string signature;
};

const PresignCase kPresignCases[] = {
    {"a b.txt", "/a%20b.txt", false,
     "GET\n/b/a%20b.txt\n" + kPresignQuery + kVersionQuery + "\n\n\nUNSIGNED-PAYLOAD",
     "883fd2841b002acbb7f6a343339045405b4be76a783a911d0119f8555bbc2330",
     "08e7026c1c27388bee8e90e85ef0ff016f86dea0cab5f5165673cfbdd537d7bf"},
    {"a+b.txt", "/a%2Bb.txt", true,
     "GET\n/b/a%2Bb.txt\n" + kPresignQuery + kTokenQuery + kVersionQuery +
         "\n\n\nUNSIGNED-PAYLOAD",
     "0bdd38cfa4f8f3dc831cb4eba2672a98df1112ff2fa99f9f698ca73dc6e75f13",
     "241329eee4713cbcec070aab19e75643c001dea224c4b8cebc92d2f4a6e273ac"},
    {"100%.txt", "/100%25.txt", false,
     "GET\n/b/100%25.txt\n" + kPresignQuery + kVersionQuery + "\n\n\nUNSIGNED-PAYLOAD",
     "3dc9925a6eb8830c2e4520e931998c07a585cb3d9591672ca8f9f4a5273fbb1c",
     "8c761f261b4d56ca8bb57e4f7f3f9b4b33a2f9556e5f37a58157708c2c85392b"},
    {"q?x.txt", "/q%3Fx.txt", true,
     "GET\n/b/q%3Fx.txt\n" + kPresignQuery + kTokenQuery + kVersionQuery +
         "\n\n\nUNSIGNED-PAYLOAD",
     "7760d8c437318e19f256bcaf16e085a192047d45c3ff4065fae3ff3bf9aad2b3",
     "af9cb1b6d880ae3d7388e1ff9781439884829ca2734441b83712c868e58aab3b"},
    {"a#b.txt", "/a%23b.txt", false,
     "GET\n/b/a%23b.txt\n" + kPresignQuery + kVersionQuery + "\n\n\nUNSIGNED-PAYLOAD",
     "480216549a9af35c6eefc14683e167cdd192d46877a6984b5b90b7a3993db580",
     "d9d53ca36174a6feac9e3cf8e202a3bc266ea6f9c3af20ae0893dfd653eeb4a9"},
    {"\xe6\x96\x87\xe4\xbb\xb6/\xe9\x9b\xaa.txt", "/%E6%96%87%E4%BB%B6/%E9%9B%AA.txt", true,
     "GET\n/b/%E6%96%87%E4%BB%B6/%E9%9B%AA.txt\n" + kPresignQuery + kTokenQuery + kVersionQuery +
         "\n\n\nUNSIGNED-PAYLOAD",
     "53c5bea4972e7b594b97dd4701e6577a8b463f39bc689f74aa3b5bf2473cd426",
     "1aeb4323848c30b7756a72f9022d0fb9a483e3b07c7eaa4b7c1170e3b898be1c"},
};

HttpRequest ObjectGet(const std::string &key) {
    HttpRequest request;
    request.bucket = "b";
    request.key = key;
    return request;
}

TEST(V4Presign, SignsTheHandWrittenCanonicalRequestOfEachKey) {
    for (const PresignCase &c : kPresignCases) {
        V4Presigned presigned = V4Presign(ObjectGet(c.key), "cn-hangzhou", "AKID", "SECRET",
                                          c.token ? kToken : "", kNow, 3600);
        EXPECT_EQ(presigned.canonicalRequest, c.canonicalRequest) << c.key;
        EXPECT_EQ(presigned.stringToSign,
                  std::string("OSS4-HMAC-SHA256\n") + kDateTime + "\n" + kScope + "\n" + c.digest)
            << c.key;
    }
}

TEST(V4Presign, AddressCarriesTheParametersInOrderAndTheSignatureLast) {
    const std::string origin = "https://b." + kEndpoint;
    for (const PresignCase &c : kPresignCases) {
        CSignerV4 signer("cn-hangzhou", "AKID", "SECRET", c.token ? kToken : "");
        std::string expected = origin + c.path + "?x-oss-signature-version=OSS4-HMAC-SHA256&" +
                               kPresignQuery + (c.token ? kTokenQuery : "") +
                               "&x-oss-signature=" + c.signature;
        EXPECT_EQ(PresignedAddress(signer, ObjectGet(c.key), kEndpoint, kNow, 3600), expected)
            << c.key;
    }
}

TEST(CSignerV4, SignsTheSecurityTokenAsAnOssHeader) {
    // GET /b/k with the token: its header is sent and signed with the others.
    // Digest daf7a70a... of the canonical request below; signature from the
    // signing key as above.
    HttpRequest request = ObjectGet("k");
    HeaderMap headers{{"Content-Length", "0"},
                      {"Content-Type", "application/octet-stream"},
                      {"Date", "Mon, 01 Dec 2025 08:30:15 GMT"}};
    HeaderMap all = headers;
    all["x-oss-content-sha256"] = "UNSIGNED-PAYLOAD";
    all["x-oss-date"] = kDateTime;
    all["x-oss-security-token"] = kToken;
    EXPECT_EQ(V4CanonicalRequestFor(request, all),
              "GET\n/b/k\n\n" + kOctet + kSigned + "x-oss-security-token:CAIS+tok/en==\n" + kTail);

    HeaderMap added = CSignerV4("cn-hangzhou", "AKID", "SECRET", kToken)
                          .SignHeaders(request, headers, kNow);
    EXPECT_EQ(added["x-oss-security-token"], kToken);
    EXPECT_EQ(added["Authorization"],
              "OSS4-HMAC-SHA256 Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request,"
              "Signature=9c7739587a7b670d0f600520fe5c0161ccae4118866cdf88fdf2286d2c983c03");
    // Without a token no such header goes.
    EXPECT_EQ(CSignerV4("cn-hangzhou", "AKID", "SECRET").SignHeaders(request, headers, kNow).count(
                  "x-oss-security-token"),
              0u);
}

}  // namespace
