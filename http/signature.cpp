#include "http/signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <cstdio>

#include <boost/algorithm/string/case_conv.hpp>

#include "http/address.h"
#include "http/constants.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBase64LineLength = 76;

// The value of the first parameter named `name` in a query ("a=1&b=2"), and
// whether there is one at all.
bool FindParameter(const std::string &query, const std::string &name, std::string &value) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        std::size_t equals = item.find('=');
        if (item.substr(0, equals) == name) {
            value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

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

std::string CanonicalResource(const std::string &host, const std::string &target,
                              const std::string &endpoint) {
    std::string hostName = SplitAuthority(host, "").name;
    std::size_t question = target.find('?');
    std::string path = PercentDecode(target.substr(0, question));
    if (path.empty()) path = "/";
    std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);

    std::string bucket = BucketOfHost(hostName, endpoint);
    std::string resource = bucket.empty() ? path : "/" + bucket + path;

    static const struct {
        const char *name;
        bool withValue;
    } kSubResources[] = {{"acl", false},
                         {"delete", false},
                         {"partNumber", true},
                         {"uploadId", true},
                         {"uploads", false}};
    std::string list;
    for (const auto &sub : kSubResources) {
        std::string value;
        if (!FindParameter(query, sub.name, value)) continue;
        list += list.empty() ? "?" : "&";
        list += sub.name;
        if (sub.withValue) list += "=" + PercentDecode(value);
    }
    return resource + list;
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

std::string WriteRequestHead(const std::string &method, const std::string &path,
                             const HeaderMap &headers, const std::string &host) {
    std::string head = method + " " + path + " HTTP/1.1\r\n";
    for (const auto &entry : headers) {
        if (!entry.second.empty()) head += entry.first + ": " + entry.second + "\r\n";
    }
    head += "Host: " + host + "\r\n\r\n";
    return head;
}

std::string BuildRequestHead(const Credentials &credentials, const std::string &endpoint,
                             const std::string &method, const std::string &host,
                             const std::string &target, const std::string &contentType,
                             std::uint64_t bodyLength, const std::string &contentMd5,
                             const std::string &date) {
    std::string path = target.empty() ? "/" : target;
    HeaderMap headers;
    headers["Date"] = date;
    headers["Content-Type"] = contentType.empty() ? http::kDefaultContentType : contentType;
    headers["Content-Length"] = std::to_string(bodyLength);
    headers["Content-Md5"] = bodyLength > 0 ? contentMd5 : std::string();
    headers["Authorization"] = "OSS " + credentials.accessKeyId + ":" +
                               MakeSignature(headers, credentials, method, headers["Content-Md5"],
                                             CanonicalResource(host, path, endpoint));
    return WriteRequestHead(method, path, headers, host);
}
