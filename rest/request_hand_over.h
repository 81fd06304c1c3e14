#pragma once

// Shared by the request members: how one request reaches the front.
#include <cstdint>
#include <string>

#include "http/http.h"
#include "rest/oss_api.h"

// What a request member hands to its front, in the front's terms.
struct PreparedRequest {
    enum class Verb { Get, Put, Post };
    Verb verb = Verb::Get;
    std::string address;
    // Empty for no body; with isData false, the name of the file whose bytes
    // are the body.
    std::string bodyOrFile;
    std::string contentType;  // Put only
    bool isData = true;
    // A file body: `length` bytes from `offset`; length 0 means to the end.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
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
