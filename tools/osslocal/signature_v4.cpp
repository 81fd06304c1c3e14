#include "signature_v4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace osslocal {
namespace {

std::string Lower(const std::string &text) { return boost::algorithm::to_lower_copy(text); }

std::string Trim(const std::string &text) {
    return boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(" \t"));
}

// Every piece between separators, empty ones included.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, text, [separator](char c) { return c == separator; });
    return parts;
}

std::string ToHex(const unsigned char *bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::string Hmac(const std::string &key, const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest, &length);
    return std::string(reinterpret_cast<const char *>(digest), length);
}

bool AllDigits(const std::string &text, size_t from, size_t count) {
    if (text.size() < from + count) return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

bool ParseV4Credential(const std::string &text, V4Authorization *parsed) {
    std::vector<std::string> scope = Split(text, '/');
    if (scope.size() != 5 || scope[0].empty()) return false;
    parsed->key_id = scope[0];
    parsed->day = scope[1];
    parsed->region = scope[2];
    parsed->service = scope[3];
    parsed->terminator = scope[4];
    return true;
}

bool ParseV4AdditionalHeaders(const std::string &text, std::vector<std::string> *names) {
    if (text.empty()) return false;
    for (const std::string &name : Split(text, ';')) {
        if (name.empty()) return false;
        names->push_back(Lower(name));
    }
    return true;
}

bool ParseV4Authorization(const std::string &header, V4Authorization *parsed) {
    const std::string algorithm = "OSS4-HMAC-SHA256 ";
    if (header.compare(0, algorithm.size(), algorithm) != 0) return false;
    V4Authorization result;
    bool has_credential = false, has_signature = false;
    for (const std::string &raw : Split(header.substr(algorithm.size()), ',')) {
        std::string item = Trim(raw);
        size_t equals = item.find('=');
        if (equals == std::string::npos) return false;
        std::string name = item.substr(0, equals), value = item.substr(equals + 1);
        if (name == "Credential") {
            if (!ParseV4Credential(value, &result)) return false;
            has_credential = true;
        } else if (name == "AdditionalHeaders") {
            if (!ParseV4AdditionalHeaders(value, &result.additional_headers)) return false;
        } else if (name == "Signature") {
            result.signature = value;
            has_signature = !value.empty();
        } else {
            return false;
        }
    }
    if (!has_credential || !has_signature) return false;
    *parsed = result;
    return true;
}

bool ParseV4Date(const std::string &text, std::time_t *when) {
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z' || !AllDigits(text, 0, 8) ||
        !AllDigits(text, 9, 6))
        return false;
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(6, 2));
    tm.tm_hour = std::stoi(text.substr(9, 2));
    tm.tm_min = std::stoi(text.substr(11, 2));
    tm.tm_sec = std::stoi(text.substr(13, 2));
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return false;
    *when = timegm(&tm);
    return true;
}

std::string V4CanonicalRequest(const std::string &method, const std::string &bucket,
                               const std::string &key, const Query &query,
                               const HeaderList &headers,
                               const std::vector<std::string> &additional_headers,
                               const std::string &payload) {
    std::string uri = bucket.empty() ? "/" + PercentEncode(key, true)
                                     : "/" + bucket + "/" + PercentEncode(key, true);

    std::vector<std::pair<std::string, std::string>> params;
    for (const auto &p : query.params)
        params.emplace_back(PercentEncode(p.first, false), PercentEncode(p.second, false));
    std::stable_sort(params.begin(), params.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string canonical_query;
    for (const auto &p : params) {
        if (!canonical_query.empty()) canonical_query += '&';
        canonical_query += p.first;
        if (!p.second.empty()) canonical_query += "=" + p.second;
    }

    std::map<std::string, std::string> signed_headers;
    for (const auto &h : headers) {
        std::string name = Lower(h.first);
        bool wanted = name == "content-type" || name == "content-md5" ||
                      name.compare(0, 6, "x-oss-") == 0 ||
                      std::find(additional_headers.begin(), additional_headers.end(), name) !=
                          additional_headers.end();
        if (!wanted) continue;
        std::string &value = signed_headers[name];
        value += (value.empty() ? "" : ",") + Trim(h.second);
    }
    std::string canonical_headers;
    for (const auto &h : signed_headers) canonical_headers += h.first + ":" + h.second + "\n";

    std::vector<std::string> sorted_additional = additional_headers;
    std::sort(sorted_additional.begin(), sorted_additional.end());
    std::string additional;
    for (const auto &name : sorted_additional) additional += (additional.empty() ? "" : ";") + name;

    return method + "\n" + uri + "\n" + canonical_query + "\n" + canonical_headers + "\n" +
           additional + "\n" + payload;
}

std::string V4StringToSign(const std::string &date_time, const std::string &scope,
                           const std::string &canonical_request) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(canonical_request.data(), canonical_request.size(), digest, &length, EVP_sha256(),
               nullptr);
    return "OSS4-HMAC-SHA256\n" + date_time + "\n" + scope + "\n" + ToHex(digest, length);
}

std::string V4Signature(const std::string &secret, const std::string &day,
                        const std::string &region, const std::string &string_to_sign) {
    std::string key = Hmac("aliyun_v4" + secret, day);
    key = Hmac(key, region);
    key = Hmac(key, "oss");
    key = Hmac(key, "aliyun_v4_request");
    std::string signature = Hmac(key, string_to_sign);
    return ToHex(reinterpret_cast<const unsigned char *>(signature.data()), signature.size());
}

}  // namespace osslocal
