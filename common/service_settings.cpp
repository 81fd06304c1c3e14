#include "common/service_settings.h"

#include <cstdlib>
#include <locale>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include "common/host_name.h"
#include "platform/environment.h"

namespace {

const char kServiceDomain[] = ".aliyuncs.com";
const char kRegionalPrefix[] = "oss-";
const char kInternalSuffix[] = "-internal";
const char kRegionFirstSuffix[] = ".oss";

// Names of the oss-NAME form that are no region.
const char *const kNotRegions[] = {"internal", "accelerate", "accelerate-overseas"};

// A region id is one host-name label: it goes into the signed scope and the
// Authorization line.
bool IsRegionId(const std::string &text) {
    return text.find('.') == std::string::npos && IsPlainHostName(text);
}

std::string Pick(const std::string &given, const std::string &fallback) {
    return given.empty() ? fallback : given;
}

std::string Environment(const char *name) { return platform::EnvironmentValue(name); }

// A whole decimal number from `low` to `high`: digits only, no sign, no
// spaces.
bool ReadNumber(const std::string &text, long low, long high, long &value) {
    // More digits than any limit here has could overflow.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

bool IsNumberText(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The region of a region setting spelt as the endpoint's host label
// (oss-cn-hangzhou, oss-cn-hangzhou-internal); "" for any other text.
std::string RegionOfEndpointSpelling(const std::string &text) {
    std::string name = boost::algorithm::to_lower_copy(text, std::locale::classic());
    if (name.compare(0, sizeof kRegionalPrefix - 1, kRegionalPrefix) != 0) return "";
    return RegionOfEndpoint(name + kServiceDomain);
}

std::string EndpointError() {
    return std::string(kEndpointSetting) +
           " is not a plain host name (letters, digits, hyphens and dots)";
}

}  // namespace

std::string RegionOfEndpoint(const std::string &endpoint) {
    std::string name = boost::algorithm::to_lower_copy(endpoint, std::locale::classic());
    if (!IsPlainHostName(name) || !boost::algorithm::ends_with(name, kServiceDomain)) return "";
    std::string head = name.substr(0, name.size() - (sizeof kServiceDomain - 1));
    std::string region;
    if (boost::algorithm::ends_with(head, kRegionFirstSuffix)) {
        region = head.substr(0, head.size() - (sizeof kRegionFirstSuffix - 1));
    } else if (head.compare(0, sizeof kRegionalPrefix - 1, kRegionalPrefix) == 0) {
        region = head.substr(sizeof kRegionalPrefix - 1);
        if (boost::algorithm::ends_with(region, kInternalSuffix))
            region.resize(region.size() - (sizeof kInternalSuffix - 1));
        for (const char *notRegion : kNotRegions) {
            if (region == notRegion) return "";
        }
    }
    return IsRegionId(region) ? region : "";
}

ServiceSettings ResolveSettings(const SettingTexts &given, const SettingTexts &defaults) {
    ServiceSettings settings;
    settings.endpoint = Pick(given.endpoint, defaults.endpoint);
    settings.region = Pick(given.region, defaults.region);
    std::string signature = boost::algorithm::to_lower_copy(
        Pick(given.signature, defaults.signature), std::locale::classic());

    if (!IsPlainHostName(settings.endpoint)) {
        settings.error = EndpointError();
        return settings;
    }
    if (settings.region.empty()) {
        settings.region = RegionOfEndpoint(settings.endpoint);
    } else if (!IsRegionId(settings.region)) {
        settings.error =
            std::string(kRegionSetting) + " is not a region id (letters, digits and hyphens)";
        return settings;
    } else {
        // Every V4 request of such a login would be refused for its scope.
        std::string region = RegionOfEndpointSpelling(settings.region);
        if (!region.empty()) {
            settings.error = std::string(kRegionSetting) + " " + settings.region +
                             " is the endpoint's spelling; the region id is " + region;
            return settings;
        }
    }
    if (signature.empty()) {
        settings.signature = settings.region.empty() ? SignatureVersion::V1 : SignatureVersion::V4;
    } else if (signature == "v1") {
        settings.signature = SignatureVersion::V1;
    } else if (signature == "v4") {
        settings.signature = SignatureVersion::V4;
        if (settings.region.empty()) {
            settings.error = std::string(kSignatureSetting) +
                             " is v4 but no region is known (set " + kRegionSetting + ")";
        }
    } else {
        settings.error = std::string(kSignatureSetting) + " is neither v1 nor v4";
    }
    if (!settings.error.empty()) return settings;

    std::string pageKeys = Pick(given.listPageKeys, defaults.listPageKeys);
    long keys = 0;
    if (pageKeys.empty()) return settings;
    if (ReadNumber(pageKeys, 1, kMaxListPageKeys, keys)) {
        settings.listPageKeys = static_cast<int>(keys);
    } else {
        settings.error = std::string(kListPageKeysSetting) + " is not a number from 1 to " +
                         std::to_string(kMaxListPageKeys);
    }
    return settings;
}

const SettingTexts &BuildDefaults() {
    static const SettingTexts defaults{OSSBRIDGE_DEFAULT_ENDPOINT, OSSBRIDGE_DEFAULT_REGION,
                                       OSSBRIDGE_DEFAULT_SIGNATURE, ""};
    return defaults;
}

SettingTexts EnvironmentSettings() {
    return {Environment(kEndpointSetting), Environment(kRegionSetting),
            Environment(kSignatureSetting), Environment(kListPageKeysSetting)};
}

ServiceSettings CurrentSettings() {
    return ResolveSettings(EnvironmentSettings(), BuildDefaults());
}

ServiceSettings CurrentEndpoint() {
    ServiceSettings settings;
    settings.endpoint = Pick(Environment(kEndpointSetting), BuildDefaults().endpoint);
    if (!IsPlainHostName(settings.endpoint)) settings.error = EndpointError();
    return settings;
}

std::string CurrentSecurityToken() { return Environment(kSecurityTokenSetting); }

UrlExpiry ResolveUrlExpiry(const std::string &text) {
    UrlExpiry expiry;
    if (text.empty()) return expiry;
    if (!IsNumberText(text)) {
        expiry.error = std::string(kUrlExpiresSetting) + " is not a whole number of seconds";
    } else if (!ReadNumber(text, 1, kMaxUrlExpiresSeconds, expiry.seconds)) {
        expiry.seconds = 0;
        expiry.error = std::string(kUrlExpiresSetting) + " is not from 1 to " +
                       std::to_string(kMaxUrlExpiresSeconds) + " seconds";
    }
    return expiry;
}

UrlExpiry CurrentUrlExpiry() { return ResolveUrlExpiry(Environment(kUrlExpiresSetting)); }
