#include "http/signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>

#include "common/secret.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBase64LineLength = 76;

}  // namespace

struct Md5Digest::Context {
    EVP_MD_CTX *ctx = nullptr;
    bool ok = false;
};

Md5Digest::Md5Digest() : context_(new Context) {
    context_->ctx = EVP_MD_CTX_new();
    context_->ok = context_->ctx && EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr) == 1;
}

Md5Digest::~Md5Digest() { EVP_MD_CTX_free(context_->ctx); }

bool Md5Digest::Update(const char *bytes, std::size_t length) {
    context_->ok = context_->ok && EVP_DigestUpdate(context_->ctx, bytes, length) == 1;
    return context_->ok;
}

std::string Md5Digest::FinalBase64() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context_->ok || EVP_DigestFinal_ex(context_->ctx, digest, &size) != 1) return {};
    context_->ok = false;
    return Base64Encode(digest, size);
}

std::string Base64Encode(const unsigned char *bytes, std::size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4 + length / 57 * 2);
    std::size_t i = 0;
    int lineLength = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned value = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += kAlphabet[value >> 6 & 63];
        out += kAlphabet[value & 63];
        lineLength += 4;
        if (lineLength >= kBase64LineLength) {
            out += "\r\n";
            lineLength = 0;
        }
    }
    if (length - i == 1) {
        unsigned value = bytes[i] << 16;
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += "==";
    } else if (length - i == 2) {
        unsigned value = bytes[i] << 16 | bytes[i + 1] << 8;
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += kAlphabet[value >> 6 & 63];
        out += '=';
    }
    return out;
}

std::string Md5Base64(const char *bytes, std::size_t length) {
    Md5Digest digest;
    if (!digest.Update(bytes, length)) return {};
    return digest.FinalBase64();
}

std::string HmacSha1Base64(const std::string &key, const std::string &data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char *>(data.data()), data.size(), mac, &size)) {
        return {};
    }
    return Base64Encode(mac, size);
}

std::string GmtDate(std::time_t now) {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Names written by hand: strftime would follow the host's locale.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

std::string CanonicalResource(const HttpRequest &request) {
    std::string resource =
        request.bucket.empty() ? "/" + request.key : "/" + request.bucket + "/" + request.key;
    std::vector<const QueryParameter *> subResources;
    for (const QueryParameter &parameter : request.query) {
        if (parameter.subResource) subResources.push_back(&parameter);
    }
    std::stable_sort(
        subResources.begin(), subResources.end(),
        [](const QueryParameter *a, const QueryParameter *b) { return a->name < b->name; });
    char separator = '?';
    for (const QueryParameter *sub : subResources) {
        resource += separator;
        resource += sub->name;
        if (sub->hasValue) resource += "=" + sub->value;
        separator = '&';
    }
    return resource;
}

std::string CanonicalOssHeaders(const HeaderMap &headers) {
    std::string canonicalHeaders;
    for (const auto &entry : headers) {
        std::string key = boost::algorithm::to_lower_copy(entry.first);
        if (key.find("x-oss-") != std::string::npos)
            canonicalHeaders += key + ":" + entry.second + "\n";
    }
    return canonicalHeaders;
}

std::string V1StringToSign(const HeaderMap &headers, const std::string &method,
                           const std::string &contentMd5, const std::string &resource) {
    auto value = [&headers](const char *key) {
        auto it = headers.find(key);
        return it == headers.end() ? std::string() : it->second;
    };
    return method + "\n" + contentMd5 + "\n" + value("Content-Type") + "\n" + value("Date") +
           "\n" + CanonicalOssHeaders(headers) + resource;
}

std::string MakeSignature(const HeaderMap &headers, const Credentials &credentials,
                          const std::string &method, const std::string &contentMd5,
                          const std::string &resource) {
    return HmacSha1Base64(credentials.accessKeySecret,
                          V1StringToSign(headers, method, contentMd5, resource));
}

V1Presigned V1Presign(const HttpRequest &request, const Credentials &credentials,
                      const std::string &securityToken, std::time_t now, long expires) {
    V1Presigned presigned;
    std::string expiry = std::to_string(static_cast<long long>(now) + expires);
    HttpRequest withToken = request;
    if (!securityToken.empty())
        withToken.query.push_back({kSecurityTokenParameter, securityToken, true, true});
    // The expiry stands where the header form signs its Date line.
    HeaderMap headers = request.headers;
    headers["Content-Type"] = request.contentType;
    headers["Date"] = expiry;
    auto md5 = request.headers.find("Content-Md5");
    std::string contentMd5 = md5 == request.headers.end() ? std::string() : md5->second;
    presigned.stringToSign =
        V1StringToSign(headers, request.verb, contentMd5, CanonicalResource(withToken));
    std::string signature = HmacSha1Base64(credentials.accessKeySecret, presigned.stringToSign);
    if (signature.empty()) return presigned;
    presigned.query = {{"OSSAccessKeyId", credentials.accessKeyId},
                       {"Expires", expiry},
                       {"Signature", signature}};
    if (!securityToken.empty()) presigned.query.push_back({kSecurityTokenParameter, securityToken});
    return presigned;
}

CSignerV1::CSignerV1(std::string accessKeyId, std::string accessKeySecret,
                     std::string securityToken)
    : accessKeyId_(std::move(accessKeyId)),
      accessKeySecret_(std::move(accessKeySecret)),
      securityToken_(std::move(securityToken)) {}

CSignerV1::~CSignerV1() {
    WipeSecret(accessKeySecret_);
    WipeSecret(securityToken_);
}

HeaderMap CSignerV1::SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                                 std::time_t) const {
    HeaderMap added;
    if (!securityToken_.empty()) added[kSecurityTokenHeader] = securityToken_;
    HeaderMap all = headers;
    for (const auto &entry : added) all[entry.first] = entry.second;
    auto md5 = all.find("Content-Md5");
    std::string signature = MakeSignature(
        all, Credentials{accessKeyId_, accessKeySecret_}, request.verb,
        md5 == all.end() ? std::string() : md5->second, CanonicalResource(request));
    if (signature.empty()) return {};
    added["Authorization"] = "OSS " + accessKeyId_ + ":" + signature;
    return added;
}

std::vector<QueryParameter> CSignerV1::PresignQuery(const HttpRequest &request, std::time_t now,
                                                    long expires) const {
    return V1Presign(request, Credentials{accessKeyId_, accessKeySecret_}, securityToken_, now,
                     expires)
        .query;
}
