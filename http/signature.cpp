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

std::string MakeSignature(const HeaderMap &headers, const Credentials &credentials,
                          const std::string &method, const std::string &contentMd5,
                          const std::string &resource) {
    auto value = [&headers](const char *key) {
        auto it = headers.find(key);
        return it == headers.end() ? std::string() : it->second;
    };
    std::string canonicalHeaders;
    for (const auto &entry : headers) {
        std::string key = boost::algorithm::to_lower_copy(entry.first);
        if (key.find("x-oss-") != std::string::npos)
            canonicalHeaders += key + ":" + entry.second + "\n";
    }
    std::string toSign = method + "\n" + contentMd5 + "\n" + value("Content-Type") + "\n" +
                         value("Date") + "\n" + canonicalHeaders + resource;
    return HmacSha1Base64(credentials.accessKeySecret, toSign);
}

CSignerV1::CSignerV1(std::string accessKeyId, std::string accessKeySecret)
    : accessKeyId_(std::move(accessKeyId)), accessKeySecret_(std::move(accessKeySecret)) {}

CSignerV1::~CSignerV1() { WipeSecret(accessKeySecret_); }

HeaderMap CSignerV1::SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                                 std::time_t) const {
    auto md5 = headers.find("Content-Md5");
    std::string signature = MakeSignature(
        headers, Credentials{accessKeyId_, accessKeySecret_}, request.verb,
        md5 == headers.end() ? std::string() : md5->second, CanonicalResource(request));
    if (signature.empty()) return {};
    return {{"Authorization", "OSS " + accessKeyId_ + ":" + signature}};
}
