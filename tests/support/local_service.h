// LocalService: runs build/bin/osslocal for one test, on ports 80 and 443 of
// the private network namespace that tools/netns-run gives each e2e test
// binary (ossbridge_e2e_test registers them so), with a fresh test CA.
//
// Start() makes (once per process) a throw-away CA and a server certificate
// for the endpoint and "*.<endpoint>", makes the library (through OpenSSL's
// default trust settings) and curl trust that CA alone (TrustOnly in
// support/test_ca.h), starts osslocal and returns once it listens. Stop()
// ends it (the destructor does too).
//
// Control: osslocal also listens on a control port of 127.0.0.1 (any free
// port, reported on its first output line). The methods below are HTTP
// requests to it (see tools/osslocal/control.h); they never touch the
// storage ports, so they do not show up in Requests().
//
// ETags are quoted upper-case hex MD5 of the body (multipart: MD5 of the
// part digests, "-" and the number of parts).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"

namespace ossbridge_e2e {

struct KeyPair {
    std::string id;
    std::string secret;
    std::string token;  // the security token requests signed with this id must carry; "" none
};

enum class StorageMode { kMemory, kDisk, kDiscard };

struct ServiceOptions {
    std::vector<std::string> buckets;
    // Buckets whose objects anonymous requests may read (plain downloads);
    // every other bucket is private, as the service's buckets are by default.
    std::vector<std::string> public_read;
    std::vector<KeyPair> keys = {{"test-id", "test-secret", ""}};
    StorageMode mode = StorageMode::kMemory;
    // Fault rules active from the first request (see FaultRule::Text).
    std::vector<std::string> faults;
    // The endpoint served; "" is the build's. One endpoint per test process
    // (its test CA is made once), and the test's host names must lead to it
    // (see ossbridge_e2e_test ENDPOINT).
    std::string endpoint;
    std::string region;  // V4 credentials must name it; "" any
    std::string signatures = "v1,v4";
    // How long a kept connection may wait for its next request; -1: the
    // service's default.
    long idle_limit_ms = -1;
    // Seconds the service's clock runs ahead (see osslocal --clock-ahead).
    long clock_ahead_seconds = 0;
};

// One logged request as the service saw it.
struct LoggedRequest {
    std::string method;
    std::string target;  // as sent, still percent-encoded
    std::string host;
    std::string path;                                          // decoded
    std::string bucket;                                        // "" for the service itself
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;                                          // first 64 KiB
    std::uint64_t body_size = 0;
    int status = 0;
    std::string code;      // error code of the answer, "" on success
    std::string auth;      // "ok", "anonymous" or the refusal's code
    std::string scheme;    // "v1", "aws", "v4", "presigned-v1", "presigned-v4", "anonymous" or ""
    bool token = false;    // a security token came with it
    std::string resource;  // canonical resource the server signed
    std::string fault;     // rule text when a fault fired
    unsigned long long connection = 0;          // id of the connection it came on
    unsigned long long connection_request = 0;  // its number on that connection, from 1
    bool tls = false;                           // it came over the TLS port

    // Value of the first header of that name (case-insensitive), "" if none.
    std::string Header(const std::string &name) const;
};

// A fault for the nth request (from 1) that matches method, path and sub
// (see tools/osslocal/faults.h).
struct FaultRule {
    enum class Action { kStatus, kClose, kStall, kTruncate, kChunked, kCloseAfter, kIdleClose };
    std::string method;      // "" any
    std::string path = "*";  // glob over the decoded path, e.g. "/dir/*"
    std::string sub;         // query parameter that must be present, e.g. "partNumber"
    int nth = 1;
    int times = 1;     // 0: every matching request from nth on
    long request = 0;  // only the request with this number on its connection; 0: any
    Action action = Action::kStatus;
    int status = 500;          // kStatus
    std::string code;          // kStatus: error Code, default "InjectedFault"
    long stall_ms = -1;        // kStall: -1 stalls until the client gives up; kIdleClose: idle ms
    std::string Text() const;  // the rule's text form
};

class LocalService {
public:
    explicit LocalService(ServiceOptions options = {});
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    // False with *error set when the service cannot start (for instance when
    // the test runs outside tools/netns-run).
    bool Start(std::string *error);
    // Ends the service; false when it had already died (a crash), with *error.
    bool Stop(std::string *error = nullptr);

    const std::string &Endpoint() const { return endpoint_; }
    std::string CaFile() const;
    int ControlPort() const { return control_port_; }

    std::vector<LoggedRequest> Requests();
    void ClearRequests();
    // Blocks until the service has logged at least `count` requests (since
    // the last ClearRequests) or `limit` has passed; true when it has.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit);
    // Stores bytes as the object, bypassing the protocol. False on failure.
    bool PutObject(const std::string &bucket, const std::string &key, const std::string &bytes);
    std::optional<std::string> GetObject(const std::string &bucket, const std::string &key);
    // Size and ETag, also for discard storage where no bytes are kept.
    std::optional<std::pair<std::uint64_t, std::string>> StatObject(const std::string &bucket,
                                                                    const std::string &key);
    std::vector<std::string> Keys(const std::string &bucket);
    bool CreateBucket(const std::string &bucket);
    bool AddFault(const FaultRule &rule);
    void ClearFaults();
    // Per rule: its text, how many requests matched, how many it answered.
    struct FaultCount {
        std::string rule;
        int seen = 0;
        int fired = 0;
    };
    std::vector<FaultCount> Faults();

private:
    struct Reply {
        int status = 0;  // 0: no answer
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    Reply Control(const std::string &method, const std::string &target,
                  const std::string &body = {});

    ServiceOptions options_;
    std::string endpoint_;
    std::unique_ptr<testsupport::ScratchFolder> disk_;  // disk storage
    pid_t pid_ = -1;
    int control_port_ = -1;
};

// Percent-encodes every byte but unreserved ones and "/".
std::string EncodePath(const std::string &text);

}  // namespace ossbridge_e2e
