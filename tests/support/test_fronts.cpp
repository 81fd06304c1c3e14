#include "support/test_fronts.h"

#include <time.h>

#include "http/address.h"
#include "http/request_head.h"

namespace {

std::shared_ptr<const ServiceSettings> Shared(const ServiceSettings &settings) {
    return std::make_shared<const ServiceSettings>(settings);
}

std::time_t InstantOfDate(const std::string &date) {
    std::tm utc{};
    strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return timegm(&utc);
}

}  // namespace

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
