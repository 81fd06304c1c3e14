// Checks the Authorization of one request against the configured key pairs.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "signature.h"

namespace osslocal {

struct AuthOutcome {
  int status = 0;          // 0: accepted
  std::string code;        // error code when refused
  std::string message;
  std::string result;      // "ok", "anonymous" or the code
  std::string key_id;
  std::string string_to_sign;
  std::string resource;  // the one signed
};

struct AuthConfig {
  std::map<std::string, std::string> keys;  // id -> secret
  long max_skew_seconds = 15 * 60;
};

// The resource each scheme signs: OSS the decoded key, AWS the path as sent.
struct SignedResources {
  std::string decoded;
  std::string as_sent;
};

// The clock is passed in so a check is reproducible.
AuthOutcome Authenticate(const AuthConfig& config, const std::string& method,
                         const HeaderList& headers, const SignedResources& resources,
                         bool anonymous_allowed, std::time_t now);

}  // namespace osslocal
