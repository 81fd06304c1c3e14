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
    return settings;
}

const SettingTexts &BuildDefaults() {
    static const SettingTexts defaults{OSSBRIDGE_DEFAULT_ENDPOINT, OSSBRIDGE_DEFAULT_REGION,
                                       OSSBRIDGE_DEFAULT_SIGNATURE};
    return defaults;
}

SettingTexts EnvironmentSettings() {
    return {Environment(kEndpointSetting), Environment(kRegionSetting),
            Environment(kSignatureSetting)};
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
