#include "download/download_route.h"

#include <locale>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include "common/object_urls.h"
#include "common/text_convert.h"
#include "http/address.h"

namespace download {

namespace {

int DefaultPortOf(AddressScheme scheme) {
    return scheme == AddressScheme::kHttps ? kHttpsPort : kHttpPort;
}

}  // namespace

bool IsPresignedAddress(const ObjectAddress &address) {
    if (!address.hasQuery) return false;
    bool v4Signature = false, v1Signature = false, v1KeyId = false;
    const std::locale &classic = std::locale::classic();
    for (const QueryParameter &parameter : DecodeQueryParameters(address.query)) {
        const std::string &name = parameter.name;
        v4Signature |= boost::algorithm::iequals(name, "x-oss-signature", classic);
        v1Signature |= boost::algorithm::iequals(name, "Signature", classic);
        v1KeyId |= boost::algorithm::iequals(name, "OSSAccessKeyId", classic);
    }
    return v4Signature || (v1Signature && v1KeyId);
}

std::string BucketHostOf(const ObjectAddress &address, const std::string &endpoint) {
    if (endpoint.empty() || address.port != DefaultPortOf(address.scheme)) return {};
    const std::string host = boost::algorithm::to_lower_copy(address.host, std::locale::classic());
    const std::string suffix =
        "." + boost::algorithm::to_lower_copy(endpoint, std::locale::classic());
    if (host.size() <= suffix.size() || !boost::algorithm::ends_with(host, suffix)) return {};
    std::string bucket = host.substr(0, host.size() - suffix.size());
    return IsAddressableBucket(AnsiToWideText(bucket)) ? bucket : std::string();
}

DownloadRoute RouteOf(const ObjectAddress &address, const std::string &loginEndpoint) {
    DownloadRoute route;
    route.bucket =
        IsPresignedAddress(address) ? std::string() : BucketHostOf(address, loginEndpoint);
    route.signedGet = !route.bucket.empty();
    route.tls = route.signedGet || address.scheme == AddressScheme::kHttps;
    route.host = address.host;
    route.port = route.signedGet ? kHttpsPort : address.port;
    route.hostField = route.signedGet ? address.host : address.hostField;
    return route;
}

}  // namespace download
