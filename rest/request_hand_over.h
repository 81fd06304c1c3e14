#pragma once

// Shared by the request members: how one request reaches the front.
#include <string>
#include <utility>

#include "http/http.h"
#include "http/request.h"
#include "rest/bucket_name.h"
#include "rest/oss_api.h"

// What a request member hands to its front: the request's description, and
// whether it names a bucket (every request but the bucket list does).
struct PreparedRequest : HttpRequest {
    bool namesBucket = true;
};

// `bind` makes the handler of the answer; `prepare` fills the request, false
// refusing it. A request that is refused, names a bucket outside the naming
// rule or fails while it is prepared is refused through the front, which
// reports it to the handler as a request without response, on an I/O
// thread: the one way a request fails before it is sent.
template <class Bind, class Prepare> void COssApi::HandOver(Bind bind, Prepare prepare) noexcept {
    ResponseCallback onResponse;
    try {
        onResponse = bind();
    } catch (...) {
        // Out of memory before the request has a handler: nothing is sent and
        // nothing is left to report with.
        return;
    }
    bool ready = false;
    PreparedRequest request;
    try {
        ready = prepare(request) && (!request.namesBucket || AcceptedBucket(request.bucket));
    } catch (...) {
        ready = false;
    }
    if (ready) {
        front_->Send(request, std::move(onResponse));
    } else {
        front_->Refuse(onResponse);
    }
}
