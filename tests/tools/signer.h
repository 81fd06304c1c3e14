// The test's own request signers (HMAC-SHA1 over the protocol's string to
// sign, and the V4 HMAC-SHA256 chain over a canonical request), written from
// the protocol, independent of any server or library code.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace osslocal_test {

inline std::string Base64(const unsigned char *bytes, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), bytes,
                            static_cast<int>(length));
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string Sign(const std::string &secret, const std::string &string_to_sign) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char *>(string_to_sign.data()), string_to_sign.size(),
         digest, &length);
    return Base64(digest, length);
}

inline std::string Hex(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

inline std::string HmacSha256(const std::string &key, const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest, &length);
    return std::string(reinterpret_cast<const char *>(digest), length);
}

inline std::string Sha256Hex(const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(std::string(reinterpret_cast<const char *>(digest), length));
}

// "YYYYMMDDTHHMMSSZ"
inline std::string V4Date(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The V4 signature of a canonical request: HMAC-SHA256 chain from
// "aliyun_v4" + secret over day, region, "oss", "aliyun_v4_request".
inline std::string SignV4(const std::string &secret, const std::string &date_time,
                          const std::string &region, const std::string &canonical_request) {
    std::string day = date_time.substr(0, 8);
    std::string scope = day + "/" + region + "/oss/aliyun_v4_request";
    std::string to_sign =
        "OSS4-HMAC-SHA256\n" + date_time + "\n" + scope + "\n" + Sha256Hex(canonical_request);
    std::string key =
        HmacSha256(HmacSha256(HmacSha256(HmacSha256("aliyun_v4" + secret, day), region), "oss"),
                   "aliyun_v4_request");
    return Hex(HmacSha256(key, to_sign));
}

inline std::string Md5Base64(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return Base64(digest, length);
}

inline std::string HttpDate(std::time_t when) {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

}  // namespace osslocal_test
