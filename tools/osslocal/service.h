// The storage protocol: routes one request by Host, path and sub-resource to
// the store, after faults and authentication, and logs it.
#pragma once

#include <atomic>
#include <string>

#include "auth.h"
#include "faults.h"
#include "handler.h"
#include "request_log.h"
#include "store.h"

namespace osslocal {

// Bodies of requests that are not object data (XML documents) stay below this.
constexpr std::uint64_t kMaxDocumentBody = 8 * 1024 * 1024;
constexpr std::size_t kMaxKeyLength = 1023;
constexpr int kMaxListKeys = 1000;
constexpr int kDefaultListKeys = 100;
constexpr std::size_t kMaxDeleteKeys = 1000;
// The largest object one PutObject stores, and the largest part.
constexpr std::uint64_t kMaxObjectSize = std::uint64_t(5) << 30;

class Service : public Handler {
public:
    Service(std::string endpoint, AuthConfig auth, Store &store, Faults &faults, RequestLog &log);

    // A body declared above kMaxObjectSize is refused from the head alone.
    std::optional<Response> Refusal(const Request &request, std::uint64_t declared_length) override;
    std::unique_ptr<BodySink> SinkFor(const Request &request) override;
    Response Handle(const Request &request, BodySink &body) override;

private:
    struct Call;  // one request being answered
    Response Answer(const Request &request, BodySink &body, std::uint64_t declared_length);
    // A PUT of an object or a part, whose body is object data.
    bool CarriesObject(const Request &request, const Target &target) const;
    void Dispatch(Call &call, BodySink &body);
    void ServiceLevel(Call &call);
    void BucketLevel(Call &call, BodySink &body);
    void ObjectLevel(Call &call, BodySink &body);
    void GetObject(Call &call);
    void Fail(Call &call, int status, const std::string &code, const std::string &message);
    // Bucket named by the Host header, "" for the service itself.
    std::string BucketOf(const std::string &host) const;
    std::string NewRequestId();

    const std::string endpoint_;
    const AuthConfig auth_;
    Store &store_;
    Faults &faults_;
    RequestLog &log_;
    std::atomic<unsigned long long> next_request_{1};
};

}  // namespace osslocal
