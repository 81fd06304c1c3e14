#include "signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace osslocal {
namespace {

std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trim(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Query parameters that name a sub-resource and so are signed.
const std::set<std::string> &SubResources() {
    static const std::set<std::string> names = {"acl",
                                                "append",
                                                "bucketInfo",
                                                "cname",
                                                "comp",
                                                "cors",
                                                "delete",
                                                "lifecycle",
                                                "live",
                                                "location",
                                                "logging",
                                                "notification",
                                                "objectMeta",
                                                "partNumber",
                                                "policy",
                                                "position",
                                                "qos",
                                                "referer",
                                                "replication",
                                                "requestPayment",
                                                "response-cache-control",
                                                "response-content-disposition",
                                                "response-content-encoding",
                                                "response-content-language",
                                                "response-content-type",
                                                "response-expires",
                                                "restore",
                                                "security-token",
                                                "symlink",
                                                "tagging",
                                                "torrent",
                                                "uploadId",
                                                "uploads",
                                                "versionId",
                                                "versioning",
                                                "versions",
                                                "website",
                                                "x-oss-process"};
    return names;
}

const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string HeaderValue(const HeaderList &headers, const std::string &name) {
    std::string wanted = Lower(name);
    for (const auto &h : headers)
        if (Lower(h.first) == wanted) return h.second;
    return {};
}

std::string CanonicalResource(const std::string &bucket, const std::string &decoded_path,
                              const Query &query) {
    std::string resource = bucket.empty() ? std::string("/") : "/" + bucket + decoded_path;
    // Byte order of names; the first occurrence of a repeated name counts.
    std::map<std::string, std::string> signed_params;
    for (const auto &p : query.params)
        if (SubResources().count(p.first)) signed_params.emplace(p.first, p.second);
    char separator = '?';
    for (const auto &p : signed_params) {
        resource += separator;
        resource += p.first;
        if (!p.second.empty()) resource += "=" + p.second;
        separator = '&';
    }
    return resource;
}

namespace {

// Lower-case names of the scheme's own headers, values trimmed, repeats joined by ",".
std::map<std::string, std::string> OwnHeaders(AuthScheme scheme, const HeaderList &headers) {
    const std::string prefix = scheme == AuthScheme::kOss ? "x-oss-" : "x-amz-";
    std::map<std::string, std::string> canonical;
    for (const auto &h : headers) {
        std::string name = Lower(h.first);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string &value = canonical[name];
        value += (value.empty() ? "" : ",") + Trim(h.second);
    }
    return canonical;
}

std::string Compose(const std::string &method, const HeaderList &headers, const std::string &date,
                    const std::map<std::string, std::string> &canonical,
                    const std::string &resource) {
    std::string text = method + "\n" + HeaderValue(headers, "Content-MD5") + "\n" +
                       HeaderValue(headers, "Content-Type") + "\n" + date + "\n";
    for (const auto &h : canonical) text += h.first + ":" + h.second + "\n";
    return text + resource;
}

}  // namespace

std::string StringToSign(AuthScheme scheme, const std::string &method, const HeaderList &headers,
                         const std::string &resource) {
    const std::string own_date = scheme == AuthScheme::kOss ? "x-oss-date" : "x-amz-date";
    std::map<std::string, std::string> canonical = OwnHeaders(scheme, headers);
    std::string date = canonical.count(own_date) ? std::string() : HeaderValue(headers, "Date");
    return Compose(method, headers, date, canonical, resource);
}

std::string StringToSignWithDate(AuthScheme scheme, const std::string &method,
                                 const HeaderList &headers, const std::string &date,
                                 const std::string &resource) {
    return Compose(method, headers, date, OwnHeaders(scheme, headers), resource);
}

std::string Base64(const unsigned char *bytes, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), bytes,
                                  static_cast<int>(length));
    out.resize(static_cast<size_t>(written));
    return out;
}

bool Base64Decode(const std::string &text, std::string *bytes) {
    if (text.empty() || text.size() % 4 != 0) return false;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                                  reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0) return false;
    size_t size = static_cast<size_t>(written);
    // EVP_DecodeBlock counts padding as zero bytes.
    if (text[text.size() - 1] == '=') --size;
    if (text[text.size() - 2] == '=') --size;
    out.resize(size);
    *bytes = out;
    return true;
}

std::string HmacSha1Base64(const std::string &key, const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest, &length);
    return Base64(digest, length);
}

bool ParseHttpDate(const std::string &text, std::time_t *when) {
    char day_name[4] = {0}, month_name[4] = {0}, zone[8] = {0};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %7s", day_name, &day, month_name, &year,
                    &hour, &minute, &second, zone) != 8)
        return false;
    if (std::strcmp(zone, "GMT") != 0 && std::strcmp(zone, "+0000") != 0 &&
        std::strcmp(zone, "UTC") != 0)
        return false;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(month_name, kMonths[i]) == 0) month = i;
    if (month < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970)
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    *when = timegm(&tm);
    return true;
}

std::string FormatHttpDate(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

std::string FormatIsoDate(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace osslocal
