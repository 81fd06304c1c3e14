#include "http/request_head.h"

#include "http/constants.h"
#include "http/signature.h"

HeaderMap RequestHeaders(const std::string &contentType, std::uint64_t bodyLength,
                         const std::string &contentMd5, std::time_t now) {
    HeaderMap headers;
    headers["Date"] = GmtDate(now);
    headers["Content-Type"] = contentType.empty() ? http::kDefaultContentType : contentType;
    headers["Content-Length"] = std::to_string(bodyLength);
    headers["Content-Md5"] = bodyLength > 0 ? contentMd5 : std::string();
    return headers;
}

std::string WriteRequestHead(const std::string &method, const std::string &target,
                             const HeaderMap &headers, const std::string &host) {
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    for (const auto &entry : headers) {
        if (!entry.second.empty()) head += entry.first + ": " + entry.second + "\r\n";
    }
    head += "Host: " + host + "\r\n\r\n";
    return head;
}

std::string BuildRequestHead(const HttpRequest &request, const std::string &target,
                             const CSigner &signer, const std::string &host,
                             std::uint64_t bodyLength, const std::string &contentMd5,
                             std::time_t now) {
    HeaderMap headers = RequestHeaders(request.contentType, bodyLength, contentMd5, now);
    headers.insert(request.headers.begin(), request.headers.end());
    HeaderMap signature = signer.SignHeaders(request, headers, now);
    if (signature.empty()) return {};
    for (auto &entry : signature) headers[entry.first] = std::move(entry.second);
    return WriteRequestHead(request.verb, target, headers, host);
}
