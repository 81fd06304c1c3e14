#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/service_settings.h"

// Response headers by name, plus "responeCode": the status as decimal text,
// or "-1" when no response was obtained.
using HeaderMap = std::map<std::string, std::string>;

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
    // Signs with the OSS HMAC-SHA1 scheme for the build's default endpoint.
    CHttp(const std::string &accessKeyId, const std::string &accessKeySecret);
    // Signs as `settings` say; settings with an error make every request
    // fail as unanswered (-1) without reaching the network.
    CHttp(const std::string &accessKeyId, const std::string &accessKeySecret,
          const ServiceSettings &settings);
    virtual ~CHttp();
    CHttp(const CHttp &) = delete;
    CHttp &operator=(const CHttp &) = delete;

    virtual void Get(const std::string &address, ResponseCallback callback);
    virtual void Delete(const std::string &address, ResponseCallback callback);
    // bodyOrFile: empty for no body; with isData false and a readable file of
    // that name, the file is the body; otherwise the text itself.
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

private:
    // Completion of every exchange: parses the head, converts a UTF-8 body
    // and calls the callback. Touches no CHttp, which may be gone by then.
    static void OnResponse(std::unique_ptr<char[]> body, const std::string &headerText,
                           std::size_t length, const ResponseCallback &callback);
    // Reports a request that never reached the network, on an I/O thread;
    // `busy` is the request's mark on the pool (made here when null).
    void FailLater(const ResponseCallback &callback, std::shared_ptr<void> busy);

    class IoPool *pool_;
    std::string accessKeyId_;
    std::string accessKeySecret_;  // only ever an HMAC key
    const ServiceSettings settings_;
};
