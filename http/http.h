#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/header_map.h"
#include "http/request.h"

class CSigner;
struct ServiceSettings;
struct OutgoingRequest;

// Present in the headers handed to a callback exactly when the front has
// converted the body from UTF-8 to the ANSI code page. No header line can
// make this key (a header's key is a run of word characters), so it is the
// front's decision alone, taken once from the whole head.
inline constexpr char kBodyConvertedKey[] = "body-converted";

// Called once per request on an I/O thread. body holds `length` bytes and one
// zero byte after them, or is null; it belongs to the callee from the call on.
using ResponseCallback =
    std::function<void(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length)>;

// The HTTP front: signs each request and runs it as one exchange on the I/O
// pool. Verbs return at once; the callback reports the outcome exactly once.
// An exchange keeps what it needs alive itself, so a CHttp may be destroyed
// while its exchanges are still running (their callbacks still arrive).
class CHttp {
public:
    // Requests go to the endpoint of `settings`, signed by `signer` (one per
    // login, shared by its fronts). Settings with an error make every request
    // fail as unanswered (-1) without reaching the network.
    CHttp(std::shared_ptr<const ServiceSettings> settings, std::shared_ptr<const CSigner> signer);
    virtual ~CHttp();
    CHttp(const CHttp &) = delete;
    CHttp &operator=(const CHttp &) = delete;

    // The request as described: its address is written from the description
    // and its body read from it (a file range from the file its caller
    // opened, measured as it is now).
    virtual void Send(const HttpRequest &request, ResponseCallback callback);

    // For callers that hold an address: the address read as a request
    // (RequestOfAddress) and sent to its own host and target.
    virtual void Get(const std::string &address, ResponseCallback callback);
    virtual void Delete(const std::string &address, ResponseCallback callback);
    // bodyOrFile: empty for no body; with isData false and a regular file of
    // that name that opens, the file is the body; otherwise the text itself.
    virtual void Post(const std::string &address, const std::string &bodyOrFile,
                      ResponseCallback callback, bool isData);
    // For a file body: `length` bytes from `offset`; length 0 means to the end.
    virtual void Put(const std::string &address, const std::string &bodyOrFile,
                     const std::string &contentType, ResponseCallback callback, bool isData,
                     std::uint64_t offset, std::uint64_t length);
    virtual void Request(const std::string &method, const std::string &address,
                         const std::string &bodyOrFile, const std::string &contentType,
                         ResponseCallback callback, bool isData, std::uint64_t offset,
                         std::uint64_t length);

    // Reports a request refused before it reached the front (the caller
    // found it unfit to send) to `callback` as one without response, on an
    // I/O thread, like every request that fails before it is sent.
    void Refuse(const ResponseCallback &callback) noexcept { FailLater(callback, nullptr); }

    const ServiceSettings &settings() const { return *settings_; }

private:
    // Reads the body, signs and starts the exchange with `authority`, which
    // names the server and goes into the Host line, and `target`, the
    // request line's.
    void Dispatch(const HttpRequest &request, const std::string &authority,
                  const std::string &target, const ResponseCallback &callback) noexcept;
    // The body into `out`, its length and digest; false when the file range
    // cannot be read whole.
    static bool LoadBody(const RequestBody &body, OutgoingRequest &out, std::uint64_t &length,
                         std::string &contentMd5);
    // Completion of every exchange: parses the head, converts a UTF-8 body
    // and calls the callback. Touches no CHttp, which may be gone by then.
    static void OnResponse(std::unique_ptr<char[]> body, const std::string &headerText,
                           std::size_t length, const ResponseCallback &callback);
    // Reports a request that never reached the network, on an I/O thread;
    // `busy` is the request's mark on the pool (made here when null). The one
    // way a request fails before it is sent.
    void FailLater(const ResponseCallback &callback, std::shared_ptr<void> busy) noexcept;

    class IoPool *pool_;
    std::shared_ptr<const ServiceSettings> settings_;
    std::shared_ptr<const CSigner> signer_;
};
