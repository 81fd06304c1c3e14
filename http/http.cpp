#include "http/http.h"

#include <ctime>

#include <boost/asio/post.hpp>

#include "common/secret.h"
#include "http/address.h"
#include "http/constants.h"
#include "http/file_body.h"
#include "http/http_client.h"
#include "http/io_pool.h"
#include "http/response.h"
#include "http/signature.h"
#include "http/signature_v4.h"

namespace {

ServiceSettings DefaultV1Settings() {
    ServiceSettings settings;
    settings.endpoint = BuildDefaults().endpoint;
    settings.signature = SignatureVersion::V1;
    return settings;
}

}  // namespace

CHttp::CHttp(const std::string &accessKeyId, const std::string &accessKeySecret)
    : CHttp(accessKeyId, accessKeySecret, DefaultV1Settings()) {}

CHttp::CHttp(const std::string &accessKeyId, const std::string &accessKeySecret,
             const ServiceSettings &settings)
    : pool_(&IoPool::Instance()),
      accessKeyId_(accessKeyId),
      accessKeySecret_(accessKeySecret),
      settings_(settings) {}

CHttp::~CHttp() { WipeSecret(accessKeySecret_); }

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

// Reading the body, its digest and the signature happen here, on the
// caller's thread; the exchange then runs on the pool.
void CHttp::Request(const std::string &method, const std::string &address,
                    const std::string &bodyOrFile, const std::string &contentType,
                    ResponseCallback callback, bool isData, std::uint64_t offset,
                    std::uint64_t length) {
    // Until the completion handler is gone, the pool counts as busy.
    IoPool::Busy busy;
    // Unusable settings: nothing is read, signed or sent.
    if (!settings_.error.empty()) return FailLater(callback, busy);
    try {
        busy = pool_->MarkBusy();
        AddressParts parts = SplitAddress(address);
        Authority authority = SplitAuthority(parts.authority, parts.useTls ? "443" : "80");

        OutgoingRequest request;
        std::string body;
        std::string contentMd5;
        std::uint64_t bodyLength = 0;
        if (!bodyOrFile.empty() && !isData && FileExists(bodyOrFile)) {
            auto range = std::make_unique<FileRange>();
            if (!range->Open(bodyOrFile, offset, length)) return FailLater(callback, busy);
            bodyLength = range->Length();
            if (bodyLength <= http::kFileBlockSize) {
                // A small range is read once and sent from memory.
                std::unique_ptr<char[]> bytes;
                if (ReadFileRange(bodyOrFile, offset, bodyLength, bytes) !=
                    static_cast<std::int64_t>(bodyLength)) {
                    return FailLater(callback, busy);
                }
                body.assign(bytes.get(), static_cast<std::size_t>(bodyLength));
                if (bodyLength > 0) contentMd5 = Md5Base64(body.data(), body.size());
            } else {
                contentMd5 = range->DigestBase64();
                request.file = std::move(range);
            }
            if (bodyLength > 0 && contentMd5.empty()) return FailLater(callback, busy);
        } else if (!bodyOrFile.empty()) {
            body = bodyOrFile;
            bodyLength = body.size();
            contentMd5 = Md5Base64(body.data(), body.size());
            if (contentMd5.empty()) return FailLater(callback, busy);
        }

        // One instant for every date line of the request.
        std::time_t now = std::time(nullptr);
        Credentials credentials{accessKeyId_, accessKeySecret_};
        if (settings_.signature == SignatureVersion::V4) {
            request.bytes = BuildRequestHeadV4(credentials, settings_.region, settings_.endpoint,
                                               method, parts.authority, parts.target, contentType,
                                               bodyLength, contentMd5, now);
            if (request.bytes.empty()) return FailLater(callback, busy);
        } else {
            request.bytes =
                BuildRequestHead(credentials, settings_.endpoint, method, parts.authority,
                                 parts.target, contentType, bodyLength, contentMd5, GmtDate(now));
        }
        request.bytes += body;

        auto client = std::make_shared<CHttpClient>(
            pool_->service(), [callback, busy](std::unique_ptr<char[]> responseBody,
                                               const std::string &headerText, std::size_t size) {
                OnResponse(std::move(responseBody), headerText, size, callback);
            });
        client->Start(parts.useTls, authority.name, authority.port, std::move(request));
    } catch (...) {
        FailLater(callback, busy);
    }
}

void CHttp::FailLater(const ResponseCallback &callback, IoPool::Busy busy) {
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
