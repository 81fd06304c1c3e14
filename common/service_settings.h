#pragma once

#include <string>

#include "ossbridge.h"

// Names of the settings, as environment variables and as the CMake cache
// entries that give their build-time defaults.
inline constexpr char kEndpointSetting[] = OSSBRIDGE_ENDPOINT_VARIABLE;
inline constexpr char kRegionSetting[] = OSSBRIDGE_REGION_VARIABLE;
inline constexpr char kSignatureSetting[] = OSSBRIDGE_SIGNATURE_VARIABLE;
inline constexpr char kListPageKeysSetting[] = OSSBRIDGE_LIST_PAGE_KEYS_VARIABLE;
inline constexpr char kSecurityTokenSetting[] = OSSBRIDGE_SECURITY_TOKEN_VARIABLE;
inline constexpr char kUrlExpiresSetting[] = OSSBRIDGE_URL_EXPIRES_VARIABLE;

// Keys a listing page asks for: the default, and the most the service gives.
constexpr int kDefaultListPageKeys = 100;
constexpr int kMaxListPageKeys = 1000;
// The longest life the service allows a presigned address: seven days.
constexpr long kMaxUrlExpiresSeconds = 604800;

// The signature scheme of every request of a login.
enum class SignatureVersion { V1, V4 };

// Where and how a login reaches the storage service.
struct ServiceSettings {
    std::string endpoint;  // the service's own host; buckets are BUCKET.endpoint
    std::string region;    // "" when none is known
    SignatureVersion signature = SignatureVersion::V1;
    int listPageKeys = kDefaultListPageKeys;  // max-keys of every listing page
    // What is wrong, naming the setting; empty when all are usable. A login
    // whose settings have an error sends no request at all.
    std::string error;
};

// The settings as texts; an empty text is a setting not given.
struct SettingTexts {
    std::string endpoint;
    std::string region;
    std::string signature;
    std::string listPageKeys{};  // "" for the default
};

// The region of an endpoint of the forms oss-REGION.aliyuncs.com,
// oss-REGION-internal.aliyuncs.com and REGION.oss.aliyuncs.com; "" for any
// other name (the global and acceleration endpoints among them).
std::string RegionOfEndpoint(const std::string &endpoint);

// Each setting from `given`, else from `defaults`. The region, when neither
// gives one, comes from the endpoint; the signature, when neither gives one,
// is v4 where a region is known and v1 elsewhere; the page keys, when
// neither gives them, are the default.
ServiceSettings ResolveSettings(const SettingTexts &given, const SettingTexts &defaults);

// The build's defaults, and the settings as the environment gives them now.
const SettingTexts &BuildDefaults();
SettingTexts EnvironmentSettings();
ServiceSettings CurrentSettings();
// Only the endpoint, read and checked now (what an object address needs).
ServiceSettings CurrentEndpoint();

// The security token of temporary credentials as the environment gives it
// now; "" when there is none. A secret: the caller wipes its copy.
std::string CurrentSecurityToken();

// The life of a presigned address: 0 when none is asked for, else 1 to
// kMaxUrlExpiresSeconds; or an error naming the setting.
struct UrlExpiry {
    long seconds = 0;
    std::string error;
};
UrlExpiry ResolveUrlExpiry(const std::string &text);
UrlExpiry CurrentUrlExpiry();

// What a setting error means for the caller.
inline constexpr char kLoginSendsNothing[] = "this login sends no request";
inline constexpr char kNoObjectAddress[] = "no object address is built";
