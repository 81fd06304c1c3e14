// Command line of osslocal.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults.h"
#include "object.h"

namespace osslocal {

struct Options {
    std::string endpoint = "oss.aliyuncs.com";
    std::string address = "127.0.0.1";
    int http_port = 80;     // -1: no plain listener
    int https_port = 443;   // used only with a certificate
    int control_port = -1;  // -1: no control API
    std::string cert_file;
    std::string key_file;
    std::vector<std::string> buckets;
    std::map<std::string, std::string> keys;    // id -> secret
    std::map<std::string, std::string> tokens;  // id -> the security token it must carry
    std::set<std::string> public_read;          // buckets anonymous requests may read
    StorageMode mode = StorageMode::kMemory;
    std::string folder;
    std::vector<FaultRule> faults;
    std::string log_file;
    long max_skew_seconds = 15 * 60;
    long clock_ahead_seconds = 0;    // the service's clock ahead of the machine's
    std::string region;              // V4 credentials must name it; "" accepts any
    bool accept_v1 = true;           // OSS and AWS HMAC-SHA1 signatures
    bool accept_v4 = true;           // OSS4-HMAC-SHA256
    long idle_limit_ms = 60 * 1000;  // a kept connection idle this long is closed; 0: never
};

enum class ParseResult { kRun, kHelp, kError };

// On kError, *message says why; on kHelp it holds the usage text.
ParseResult ParseOptions(int argc, char **argv, Options *options, std::string *message);

}  // namespace osslocal
