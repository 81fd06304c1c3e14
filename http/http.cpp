#include "http/http.h"

#include <ctime>
#include <optional>

#include <boost/asio/post.hpp>

#include "common/service_settings.h"
#include "http/address.h"
#include "http/constants.h"
#include "http/file_body.h"
#include "http/http_client.h"
#include "http/io_pool.h"
#include "http/request_head.h"
#include "http/response.h"
#include "http/signature.h"
#include "http/signer.h"

CHttp::CHttp(std::shared_ptr<const ServiceSettings> settings, std::shared_ptr<const CSigner> signer)
    : pool_(&IoPool::Instance()), settings_(std::move(settings)), signer_(std::move(signer)) {}

CHttp::~CHttp() = default;

void CHttp::Get(const std::string &address, ResponseCallback callback) {
    Request("GET", address, "", "", std::move(callback), false, 0, 0);
}

void CHttp::Delete(const std::string &address, ResponseCallback callback) {
    Request("DELETE", address, "", "", std::move(callback), false, 0, 0);
}

void CHttp::Post(const std::string &address, const std::string &bodyOrFile,
                 ResponseCallback callback, bool isData) {
    Request("POST", address, bodyOrFile, "", std::move(callback), isData, 0, 0);
}

void CHttp::Put(const std::string &address, const std::string &bodyOrFile,
                const std::string &contentType, ResponseCallback callback, bool isData,
                std::uint64_t offset, std::uint64_t length) {
    Request("PUT", address, bodyOrFile, contentType, std::move(callback), isData, offset, length);
}

void CHttp::Request(const std::string &method, const std::string &address,
                    const std::string &bodyOrFile, const std::string &contentType,
                    ResponseCallback callback, bool isData, std::uint64_t offset,
                    std::uint64_t length) {
    try {
        AddressParts parts = SplitAddress(address);
        HttpRequest request = RequestOfAddress(method, parts, settings_->endpoint);
        request.contentType = contentType;
        // A name that opens as a file is the file; anything else is the text.
        std::optional<FileRange> file;
        if (!bodyOrFile.empty() && !isData) file = FileRange::Open(bodyOrFile);
        request.body =
            file ? RequestBody::Of(file->Part(offset, length)) : RequestBody::Bytes(bodyOrFile);
        Dispatch(request, parts.authority, parts.target, callback);
    } catch (...) {
        FailLater(callback, nullptr);
    }
}

void CHttp::Send(const HttpRequest &request, ResponseCallback callback) {
    try {
        Dispatch(request, RequestAuthority(request, settings_->endpoint), RequestTarget(request),
                 callback);
    } catch (...) {
        FailLater(callback, nullptr);
    }
}

bool CHttp::LoadBody(const RequestBody &body, OutgoingRequest &out, std::uint64_t &length,
                     std::string &contentMd5) {
    if (!body.IsFile()) {
        length = body.bytes.size();
        if (length == 0) return true;
        contentMd5 = Md5Base64(body.bytes.data(), body.bytes.size());
        out.bytes = body.bytes;
        return !contentMd5.empty();
    }
    auto range = std::make_unique<FileRange>(*body.file);
    if (!range->Measure()) return false;
    length = range->Length();
    if (length == 0) return true;
    if (length <= http::kFileBlockSize) {
        // A small range is read once, from the file already open, and sent
        // from memory.
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (!range->Read(0, &bytes[0], bytes.size())) return false;
        contentMd5 = Md5Base64(bytes.data(), bytes.size());
        out.bytes = std::move(bytes);
    } else {
        contentMd5 = range->DigestBase64();
        out.file = std::move(range);
    }
    return !contentMd5.empty();
}

// Reading the body, its digest and the signature happen here, on the
// caller's thread; the exchange then runs on the pool.
void CHttp::Dispatch(const HttpRequest &request, const std::string &authority,
                     const std::string &target, const ResponseCallback &callback) noexcept {
    // Until the completion handler is gone, the pool counts as busy.
    IoPool::Busy busy;
    // Unusable settings: nothing is read, signed or sent.
    if (!settings_->error.empty() || !signer_) return FailLater(callback, busy);
    try {
        busy = pool_->MarkBusy();
        Authority server =
            SplitAuthority(authority, std::to_string(request.useTls ? kHttpsPort : kHttpPort));

        OutgoingRequest body;
        std::uint64_t bodyLength = 0;
        std::string contentMd5;
        if (!LoadBody(request.body, body, bodyLength, contentMd5)) return FailLater(callback, busy);

        // One instant for every date line of the request.
        OutgoingRequest outgoing;
        outgoing.bytes = BuildRequestHead(request, target, *signer_, authority, bodyLength,
                                          contentMd5, std::time(nullptr));
        if (outgoing.bytes.empty()) return FailLater(callback, busy);
        outgoing.bytes += body.bytes;
        outgoing.file = std::move(body.file);

        auto client = std::make_shared<CHttpClient>(
            pool_->service(), [callback, busy](std::unique_ptr<char[]> responseBody,
                                               const std::string &headerText, std::size_t size) {
                OnResponse(std::move(responseBody), headerText, size, callback);
            });
        client->Start(request.useTls, server.name, server.port, std::move(outgoing));
    } catch (...) {
        FailLater(callback, busy);
    }
}

void CHttp::FailLater(const ResponseCallback &callback, IoPool::Busy busy) noexcept {
    try {
        if (!busy) busy = pool_->MarkBusy();
        boost::asio::post(pool_->service(),
                          [callback, busy] { OnResponse(nullptr, "", 0, callback); });
    } catch (...) {
        // Nothing left to report with: the pool cannot take work.
    }
}

void CHttp::OnResponse(std::unique_ptr<char[]> body, const std::string &headerText,
                       std::size_t length, const ResponseCallback &callback) {
    if (!callback) return;
    HeaderMap headers;
    try {
        headers = ParseResponseHead(headerText);
        if (body && DeclaresUtf8(headerText)) {
            std::unique_ptr<char[]> ansi;
            length = Utf8ToAnsiBuffer(body.get(), ansi);
            body = std::move(ansi);
            headers[kBodyConvertedKey] = "1";
        }
    } catch (...) {
        // Out of memory while parsing: report it as no response.
        headers = HeaderMap{{"responeCode", "-1"}};
        body.reset();
        length = 0;
    }
    try {
        callback(headers, std::move(body), length);
    } catch (...) {
        // The callback's own failure stays on its side.
    }
}
