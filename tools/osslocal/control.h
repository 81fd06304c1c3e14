// The control API on its own port (plain HTTP, 127.0.0.1, no authorization):
//   GET    /requests                 request log, one JSON object per line
//   GET    /requests?at_least=N&wait_ms=M
//                                     waits (up to M ms) until the log holds N
//                                     entries: 200 with the log, or 408
//   DELETE /requests                 clears the log
//   PUT    /buckets/<bucket>         creates a bucket
//   GET    /keys/<bucket>            JSON array of the bucket's keys
//   PUT    /objects/<bucket>/<key>   stores the body as the object
//   GET    /objects/<bucket>/<key>   the object's bytes; 404 when absent
//   HEAD   /objects/<bucket>/<key>   ETag and x-osslocal-size only
//   POST   /faults                   adds the rule in the body (faults.h); answers its id
//   GET    /faults                   rules with their counters, one JSON object per line
//   DELETE /faults                   removes every rule
// <bucket> and <key> are percent-encoded.
#pragma once

#include "faults.h"
#include "handler.h"
#include "request_log.h"
#include "store.h"

namespace osslocal {

class Control : public Handler {
public:
    Control(Store &store, Faults &faults, RequestLog &log);
    std::unique_ptr<BodySink> SinkFor(const Request &request) override;
    Response Handle(const Request &request, BodySink &body) override;

private:
    Store &store_;
    Faults &faults_;
    RequestLog &log_;
};

}  // namespace osslocal
