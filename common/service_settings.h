#pragma once

#include <string>

#include "ossbridge.h"

// Names of the settings, as environment variables and as the CMake cache
// entries that give their build-time defaults.
inline constexpr char kEndpointSetting[] = OSSBRIDGE_ENDPOINT_VARIABLE;
inline constexpr char kRegionSetting[] = OSSBRIDGE_REGION_VARIABLE;
inline constexpr char kSignatureSetting[] = OSSBRIDGE_SIGNATURE_VARIABLE;

// The signature scheme of every request of a login.
enum class SignatureVersion { V1, V4 };

// Where and how a login reaches the storage service.
struct ServiceSettings {
    std::string endpoint;  // the service's own host; buckets are BUCKET.endpoint
    std::string region;    // "" when none is known
    SignatureVersion signature = SignatureVersion::V1;
    // What is wrong, naming the setting; empty when all are usable. A login
    // whose settings have an error sends no request at all.
    std::string error;
};

// The three settings as texts; an empty text is a setting not given.
struct SettingTexts {
    std::string endpoint;
    std::string region;
    std::string signature;
};

// The region of an endpoint of the forms oss-REGION.aliyuncs.com,
// oss-REGION-internal.aliyuncs.com and REGION.oss.aliyuncs.com; "" for any
// other name (the global and acceleration endpoints among them).
std::string RegionOfEndpoint(const std::string &endpoint);

// Each setting from `given`, else from `defaults`. The region, when neither
// gives one, comes from the endpoint; the signature, when neither gives one,
// is v4 where a region is known and v1 elsewhere.
ServiceSettings ResolveSettings(const SettingTexts &given, const SettingTexts &defaults);

// The build's defaults, and the settings as the environment gives them now.
const SettingTexts &BuildDefaults();
SettingTexts EnvironmentSettings();
ServiceSettings CurrentSettings();
// Only the endpoint, read and checked now (what an object address needs).
ServiceSettings CurrentEndpoint();

// What a setting error means for the caller.
inline constexpr char kLoginSendsNothing[] = "this login sends no request";
inline constexpr char kNoObjectAddress[] = "no object address is built";
