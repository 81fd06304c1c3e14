#pragma once

// Shared by the request members: how one request reaches the front.
#include <string>
#include <utility>

#include "http/http.h"
#include "http/request.h"
#include "rest/oss_api.h"

// What a request member hands to its front: the request's description and
// the handler of its answer.
struct PreparedRequest : HttpRequest {
    ResponseCallback onResponse;
};

// `prepare` fills the request; false refuses it without a request. Once the
// front has the request, the front alone reports: a failure after that point
// must not report a second time.
template <class Prepare>
void COssApi::HandOver(const ResultCallback &callback, const char *unsentMessage,
                       Prepare prepare) noexcept {
    bool handedOver = false;
    try {
        PreparedRequest request;
        if (!prepare(request)) {
            ReportUnsent(callback, unsentMessage);
            return;
        }
        handedOver = true;
        Send(request);
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, unsentMessage);
    }
}
