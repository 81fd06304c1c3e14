#include "http/address.h"

#include <boost/algorithm/string/predicate.hpp>

namespace {

const char kHttps[] = "https://";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

AddressParts SplitAddress(const std::string &address) {
    AddressParts parts;
    // The scheme leads the address; "https://" further on may be part of a key.
    parts.useTls = address.compare(0, sizeof kHttps - 1, kHttps) == 0;
    std::size_t scheme = address.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = address.find_first_of("/?", start);
    if (end == std::string::npos) end = address.size();
    parts.authority = address.substr(start, end - start);
    parts.target = address.substr(end);
    // A query right after the host still needs a path before it.
    if (parts.target.empty() || parts.target[0] != '/') parts.target = "/" + parts.target;
    return parts;
}

Authority SplitAuthority(const std::string &authority, const std::string &defaultPort) {
    Authority result{authority, defaultPort};
    std::size_t colon;
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string::npos) return result;
        result.name = authority.substr(1, close - 1);
        colon = authority.compare(close + 1, 1, ":") == 0 ? close + 1 : std::string::npos;
    } else {
        colon = authority.rfind(':');
        if (colon != std::string::npos) result.name = authority.substr(0, colon);
    }
    if (colon != std::string::npos && colon + 1 < authority.size()) {
        result.port = authority.substr(colon + 1);
    }
    return result;
}

bool ParsePort(const std::string &text, int &port) {
    constexpr long kLastPort = 65535;
    if (text.empty()) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kLastPort) return false;
    }
    if (value == 0) return false;
    port = static_cast<int>(value);
    return true;
}

std::string PercentDecode(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string BucketOfHost(const std::string &hostName, const std::string &endpoint) {
    if (boost::algorithm::iequals(hostName, endpoint)) return "";
    std::string label = hostName.substr(0, hostName.find('.'));
    if (label == "oss" || label == "oss-internal") return "";
    return label;
}

HttpRequest RequestOfAddress(const std::string &verb, const AddressParts &address,
                             const std::string &endpoint) {
    static const char *const kSubResources[] = {"acl", "delete", "partNumber", "uploadId",
                                                "uploads"};
    HttpRequest request;
    request.verb = verb;
    request.useTls = address.useTls;
    request.bucket = BucketOfHost(SplitAuthority(address.authority, "").name, endpoint);
    std::size_t question = address.target.find('?');
    std::string path = PercentDecode(address.target.substr(0, question));
    request.key = path.substr(path.empty() || path[0] != '/' ? 0 : 1);
    if (question != std::string::npos)
        request.query = DecodeQueryParameters(address.target.substr(question + 1));
    for (QueryParameter &parameter : request.query) {
        for (const char *sub : kSubResources) parameter.subResource |= parameter.name == sub;
    }
    return request;
}

std::vector<QueryParameter> DecodeQueryParameters(const std::string &query) {
    std::vector<QueryParameter> parameters;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        if (!item.empty()) {
            std::size_t equals = item.find('=');
            QueryParameter parameter;
            parameter.name = PercentDecode(item.substr(0, equals));
            parameter.hasValue = equals != std::string::npos;
            if (parameter.hasValue) parameter.value = PercentDecode(item.substr(equals + 1));
            parameters.push_back(std::move(parameter));
        }
        start = end + 1;
    }
    return parameters;
}
