#include "http/signature_v4.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include <boost/algorithm/hex.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "common/percent_encoding.h"
#include "common/secret.h"

namespace {

const char kAlgorithm[] = "OSS4-HMAC-SHA256";
const char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
const char kKeyPrefix[] = "aliyun_v4";
const char kService[] = "oss";
const char kTerminator[] = "aliyun_v4_request";
const char kOssHeaderPrefix[] = "x-oss-";
constexpr std::size_t kDayLength = 8;  // YYYYMMDD

std::string Hex(const unsigned char *bytes, std::size_t length) {
    std::string out;
    boost::algorithm::hex_lower(bytes, bytes + length, std::back_inserter(out));
    return out;
}

// HMAC-SHA256(key, data) into `mac`; false when OpenSSL fails.
bool HmacSha256(const unsigned char *key, std::size_t keyLength, const std::string &data,
                unsigned char (&mac)[EVP_MAX_MD_SIZE], unsigned int &macLength) {
    return HMAC(EVP_sha256(), key, static_cast<int>(keyLength),
                reinterpret_cast<const unsigned char *>(data.data()), data.size(), mac,
                &macLength) != nullptr;
}

bool IsSignedHeader(const std::string &lowerName) {
    return lowerName == "content-type" || lowerName == "content-md5" ||
           lowerName.compare(0, sizeof kOssHeaderPrefix - 1, kOssHeaderPrefix) == 0;
}

}  // namespace

std::string V4DateTime(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Room for any int the fields could hold, so nothing is ever cut.
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string V4CanonicalUri(const std::string &bucket, const std::string &key) {
    if (bucket.empty()) return "/" + PercentEncode(key, true);
    return "/" + bucket + "/" + PercentEncode(key, true);
}

std::string V4CanonicalQuery(const QueryParameters &parameters) {
    QueryParameters encoded;
    encoded.reserve(parameters.size());
    for (const auto &parameter : parameters) {
        encoded.emplace_back(PercentEncode(parameter.first, false),
                             PercentEncode(parameter.second, false));
    }
    std::stable_sort(encoded.begin(), encoded.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string query;
    for (const auto &parameter : encoded) {
        if (!query.empty()) query += '&';
        query += parameter.first;
        if (!parameter.second.empty()) query += "=" + parameter.second;
    }
    return query;
}

std::string V4CanonicalHeaders(const HeaderMap &headers) {
    HeaderMap signedHeaders;  // ordered by lower-case name
    for (const auto &entry : headers) {
        std::string name = boost::algorithm::to_lower_copy(entry.first);
        std::string value = boost::algorithm::trim_copy(entry.second);
        if (IsSignedHeader(name) && !value.empty()) signedHeaders[name] = value;
    }
    std::string text;
    for (const auto &entry : signedHeaders) text += entry.first + ":" + entry.second + "\n";
    return text;
}

std::string V4CanonicalRequest(const std::string &method, const std::string &uri,
                               const std::string &query, const std::string &canonicalHeaders) {
    // No additional headers are signed, so their line stays empty.
    return method + "\n" + uri + "\n" + query + "\n" + canonicalHeaders + "\n" + "\n" +
           kUnsignedPayload;
}

std::string V4CanonicalRequestFor(const HttpRequest &request, const HeaderMap &headers) {
    QueryParameters parameters;
    for (const QueryParameter &parameter : request.query) {
        parameters.emplace_back(parameter.name, parameter.value);
    }
    return V4CanonicalRequest(request.verb, V4CanonicalUri(request.bucket, request.key),
                              V4CanonicalQuery(parameters), V4CanonicalHeaders(headers));
}

std::string V4Scope(const std::string &day, const std::string &region) {
    return day + "/" + region + "/" + kService + "/" + kTerminator;
}

std::string V4StringToSign(const std::string &dateTime, const std::string &scope,
                           const std::string &canonicalRequest) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(canonicalRequest.data(), canonicalRequest.size(), digest, &length, EVP_sha256(),
                   nullptr) != 1) {
        return {};
    }
    return std::string(kAlgorithm) + "\n" + dateTime + "\n" + scope + "\n" + Hex(digest, length);
}

std::string V4SigningKey(const std::string &secret, const std::string &day,
                         const std::string &region) {
    std::string key = kKeyPrefix + secret;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = HmacSha256(reinterpret_cast<const unsigned char *>(key.data()), key.size(), day, mac,
                         length);
    WipeSecret(key);
    for (const std::string &step : {region, std::string(kService), std::string(kTerminator)}) {
        if (!ok) break;
        unsigned char next[EVP_MAX_MD_SIZE];
        unsigned int nextLength = 0;
        ok = HmacSha256(mac, length, step, next, nextLength);
        std::copy(next, next + nextLength, mac);
        length = nextLength;
        OPENSSL_cleanse(next, sizeof next);
    }
    std::string signingKey =
        ok ? std::string(reinterpret_cast<const char *>(mac), length) : std::string();
    OPENSSL_cleanse(mac, sizeof mac);
    return signingKey;
}

std::string V4Signature(const std::string &signingKey, const std::string &stringToSign) {
    if (signingKey.empty() || stringToSign.empty()) return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HmacSha256(reinterpret_cast<const unsigned char *>(signingKey.data()), signingKey.size(),
                    stringToSign, mac, length)) {
        return {};
    }
    return Hex(mac, length);
}

std::string V4Authorization(const std::string &accessKeyId, const std::string &scope,
                            const std::string &signature) {
    return std::string(kAlgorithm) + " Credential=" + accessKeyId + "/" + scope +
           ",Signature=" + signature;
}

V4Presigned V4Presign(const HttpRequest &request, const std::string &region,
                      const std::string &accessKeyId, const std::string &accessKeySecret,
                      const std::string &securityToken, std::time_t now, long expires) {
    V4Presigned presigned;
    std::string dateTime = V4DateTime(now);
    std::string day = dateTime.substr(0, kDayLength);
    std::string scope = V4Scope(day, region);
    std::vector<QueryParameter> added{{"x-oss-signature-version", kAlgorithm},
                                      {"x-oss-credential", accessKeyId + "/" + scope},
                                      {"x-oss-date", dateTime},
                                      {"x-oss-expires", std::to_string(expires)}};
    if (!securityToken.empty()) added.push_back({kSecurityTokenHeader, securityToken});

    HttpRequest signedRequest = request;
    signedRequest.query.insert(signedRequest.query.end(), added.begin(), added.end());
    // Only what the client's GET itself sends is signed.
    HeaderMap headers = request.headers;
    if (!request.contentType.empty()) headers["Content-Type"] = request.contentType;
    presigned.canonicalRequest = V4CanonicalRequestFor(signedRequest, headers);
    presigned.stringToSign = V4StringToSign(dateTime, scope, presigned.canonicalRequest);

    std::string signingKey = V4SigningKey(accessKeySecret, day, region);
    std::string signature = V4Signature(signingKey, presigned.stringToSign);
    WipeSecret(signingKey);
    if (signature.empty()) return presigned;
    added.push_back({"x-oss-signature", signature});
    presigned.query = std::move(added);
    return presigned;
}

CSignerV4::CSignerV4(std::string region, std::string accessKeyId, std::string accessKeySecret,
                     std::string securityToken)
    : region_(std::move(region)),
      accessKeyId_(std::move(accessKeyId)),
      accessKeySecret_(std::move(accessKeySecret)),
      securityToken_(std::move(securityToken)) {}

CSignerV4::~CSignerV4() {
    WipeSecret(accessKeySecret_);
    WipeSecret(securityToken_);
}

HeaderMap CSignerV4::SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                                 std::time_t now) const {
    std::string dateTime = V4DateTime(now);
    HeaderMap added{{"x-oss-date", dateTime}, {"x-oss-content-sha256", kUnsignedPayload}};
    if (!securityToken_.empty()) added[kSecurityTokenHeader] = securityToken_;
    HeaderMap all = headers;
    for (const auto &entry : added) all[entry.first] = entry.second;

    std::string day = dateTime.substr(0, kDayLength);
    std::string scope = V4Scope(day, region_);
    std::string signingKey = V4SigningKey(accessKeySecret_, day, region_);
    std::string signature = V4Signature(
        signingKey, V4StringToSign(dateTime, scope, V4CanonicalRequestFor(request, all)));
    WipeSecret(signingKey);
    if (signature.empty()) return {};
    added["Authorization"] = V4Authorization(accessKeyId_, scope, signature);
    return added;
}

std::vector<QueryParameter> CSignerV4::PresignQuery(const HttpRequest &request, std::time_t now,
                                                    long expires) const {
    return V4Presign(request, region_, accessKeyId_, accessKeySecret_, securityToken_, now,
                     expires)
        .query;
}
