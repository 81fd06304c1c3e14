// What a connection hands to a request handler and gets back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "object.h"
#include "signature.h"

namespace osslocal {

struct Request {
    std::string method;
    std::string target;  // as sent
    std::string host;    // Host header
    HeaderList headers;  // in the order sent
    bool tls = false;
    unsigned long long connection = 0;     // id of the connection, unique in the process
    unsigned long long on_connection = 0;  // this request's number on it, from 1
};

// How the connection delivers a response; all but kNormal come from faults.
// kCloseAfter and kIdleClose answer normally and then end the connection
// without saying so in the answer (no "Connection: close"): at once, or once
// it has been idle for idle_close_ms.
enum class Delivery { kNormal, kClose, kStall, kTruncate, kChunked, kCloseAfter, kIdleClose };

struct Response {
    int status = 200;
    HeaderList headers;
    std::string body;
    // An object body served without a copy: length bytes of data from offset,
    // or of file from offset.
    std::shared_ptr<const std::string> data;
    std::string file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // HEAD: the head carries Content-Length = length but no body is sent.
    bool head_only = false;
    Delivery delivery = Delivery::kNormal;
    long stall_ms = -1;      // kStall: -1 forever
    long idle_close_ms = 0;  // kIdleClose
};

class Handler {
public:
    virtual ~Handler() = default;
    // Called once the head is read, before anything of the body: an answer
    // here is sent at once (no 100 Continue), the body is never read and the
    // connection ends. declared_length: the Content-Length, 0 without one.
    virtual std::optional<Response> Refusal(const Request &request, std::uint64_t declared_length) {
        (void)request;
        (void)declared_length;
        return std::nullopt;
    }
    // Called once the head is read, to choose where the body goes.
    virtual std::unique_ptr<BodySink> SinkFor(const Request &request) = 0;
    // Called once the whole body is in the sink.
    virtual Response Handle(const Request &request, BodySink &body) = 0;
};

}  // namespace osslocal
