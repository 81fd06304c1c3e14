// The request log: one JSON object per request, kept for the control API and
// optionally appended to a file.
//
// Fields: seq, method, target (as sent), host, path (decoded), bucket,
// headers (array of [name, value] in the order sent), body_size, body_b64
// (the first kLogBodyBytes of the body, Base64), status, code (error code or
// ""), auth ("ok", "anonymous" or the refusal's error code), scheme ("v1",
// "aws", "v4", "presigned-v1", "presigned-v4", "anonymous", or "" for an
// unknown one), token (true when a security token came with it), key_id,
// resource (canonical resource checked: the decoded key for OSS, the path as
// sent for AWS), fault (the rule text or ""), connection (the id of the
// connection it came on), connection_request (its number there, from 1),
// tls (true when it came over the TLS port).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include <json/json.h>

namespace osslocal {

constexpr std::size_t kLogBodyBytes = 64 * 1024;
constexpr std::size_t kLogEntriesKept = 100000;

class RequestLog {
public:
    explicit RequestLog(const std::string &file);
    ~RequestLog();
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    // Sets "seq" and records the entry.
    void Add(Json::Value entry);
    std::string Lines() const;
    void Clear();
    // Blocks until the log holds at least `count` entries or `limit` has
    // passed; true when it does.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::deque<std::string> lines_;
    long long next_seq_ = 1;
    std::FILE *file_ = nullptr;
};

std::string JsonLine(const Json::Value &value);

// The log never keeps a secret a request carries: security tokens (header
// or query) and the signatures of presigned addresses are logged as
// "REDACTED"; the entry's "token" field says whether a token came.
std::string RedactTarget(const std::string &target);
std::string RedactResource(const std::string &resource);
std::string RedactHeader(const std::string &name, const std::string &value);

}  // namespace osslocal
