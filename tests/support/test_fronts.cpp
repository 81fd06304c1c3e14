#include "support/test_fronts.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "http/address.h"
#include "http/request_head.h"

namespace {

std::shared_ptr<const ServiceSettings> Shared(const ServiceSettings &settings) {
    return std::make_shared<const ServiceSettings>(settings);
}

// The instant of a Date line ("Thu, 17 Nov 2005 18:49:58 GMT").
std::time_t InstantOfDate(const std::string &date) {
    std::tm utc{};
    std::istringstream in(date);
    in.imbue(std::locale::classic());
    in >> std::get_time(&utc, "%a, %d %b %Y %H:%M:%S GMT");
    // Days since 1970-01-01 of the civil date (H. Hinnant's algorithm).
    long long y = utc.tm_year + 1900 - (utc.tm_mon < 2);
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long m = utc.tm_mon + 1;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + utc.tm_mday - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = era * 146097 + doe - 719468;
    return static_cast<std::time_t>(days * 86400 + utc.tm_hour * 3600 + utc.tm_min * 60 +
                                    utc.tm_sec);
}

}  // namespace

const std::string &DefaultEndpoint() { return BuildDefaults().endpoint; }

std::shared_ptr<const ServiceSettings> TestSettings(const std::string &endpoint) {
    ServiceSettings settings;
    settings.endpoint = endpoint;
    settings.signature = SignatureVersion::V1;
    return Shared(settings);
}

TestHttp::TestHttp(const std::string &accessKeyId, const std::string &accessKeySecret)
    : CHttp(TestSettings(), MakeSigner(SignatureVersion::V1, "", accessKeyId, accessKeySecret)) {}

TestHttp::TestHttp(const std::string &accessKeyId, const std::string &accessKeySecret,
                   const ServiceSettings &settings)
    : CHttp(Shared(settings),
            MakeSigner(settings.signature, settings.region, accessKeyId, accessKeySecret)) {}

HttpRequest RequestOf(const std::string &method, const std::string &host, const std::string &target,
                      const std::string &endpoint) {
    AddressParts address;
    address.authority = host;
    address.target = target.empty() ? "/" : target;
    return RequestOfAddress(method, address, endpoint);
}

std::string BuildRequestHead(const Credentials &credentials, const std::string &endpoint,
                             const std::string &method, const std::string &host,
                             const std::string &target, const std::string &contentType,
                             std::uint64_t bodyLength, const std::string &contentMd5,
                             const std::string &date) {
    HttpRequest request = RequestOf(method, host, target, endpoint);
    request.contentType = contentType;
    CSignerV1 signer(credentials.accessKeyId, credentials.accessKeySecret);
    return BuildRequestHead(request, target.empty() ? "/" : target, signer, host, bodyLength,
                            contentMd5, InstantOfDate(date));
}

std::string BuildRequestHeadV4(const Credentials &credentials, const std::string &region,
                               const std::string &endpoint, const std::string &method,
                               const std::string &host, const std::string &target,
                               const std::string &contentType, std::uint64_t bodyLength,
                               const std::string &contentMd5, std::time_t now) {
    HttpRequest request = RequestOf(method, host, target, endpoint);
    request.contentType = contentType;
    CSignerV4 signer(region, credentials.accessKeyId, credentials.accessKeySecret);
    return BuildRequestHead(request, target.empty() ? "/" : target, signer, host, bodyLength,
                            contentMd5, now);
}

std::string CanonicalResource(const std::string &host, const std::string &target,
                              const std::string &endpoint) {
    return CanonicalResource(RequestOf("GET", host, target, endpoint));
}

std::string V4CanonicalRequestFor(const std::string &method, const std::string &host,
                                  const std::string &target, const HeaderMap &headers,
                                  const std::string &endpoint) {
    return V4CanonicalRequestFor(RequestOf(method, host, target, endpoint), headers);
}

QueryParameters DecodeQuery(const std::string &query) {
    QueryParameters parameters;
    for (const QueryParameter &parameter : RequestOf("GET", "", "/?" + query, "").query) {
        parameters.emplace_back(parameter.name, parameter.value);
    }
    return parameters;
}

std::string V1SignatureOver(const std::string &secret, const std::string &method,
                            const std::string &contentMd5, const std::string &contentType,
                            const std::string &date, const std::string &resource) {
    const std::string noId;
    HeaderMap headers{{"Content-Type", contentType}, {"Date", date}};
    return MakeSignature(headers, Credentials{noId, secret}, method, contentMd5, resource);
}

std::string V4SignatureOver(const std::string &secret, const std::string &region,
                            const std::string &dateTime, const std::string &canonicalRequest) {
    std::string day = dateTime.substr(0, 8);
    return V4Signature(V4SigningKey(secret, day, region),
                       V4StringToSign(dateTime, V4Scope(day, region), canonicalRequest));
}
