// A small blocking Beast client for the protocol tests: one request per
// connection, plain or TLS (trusting OpenSSL's default verify paths, as the
// library does), optionally signed with the library's signers.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_fronts.h"

namespace osslocal_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct Reply {
    int status = 0;  // 0: no complete answer (connection closed or failed)
    std::string error;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    bool chunked = false;
    std::string Header(const std::string &name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Credentials {
    std::string id = "test-id";
    std::string secret = "test-secret";
    std::string scheme = "OSS";
};

// Headers of a signed request: Date, Content-Type, Content-MD5 (with a body)
// and Authorization over "verb\nmd5\ntype\ndate\n" + resource.
inline Headers Signed(const std::string &method, const std::string &resource,
                      const std::string &body, const Credentials &key = {},
                      std::time_t when = std::time(nullptr),
                      const std::string &content_type = "application/octet-stream") {
    std::string date = GmtDate(when);
    std::string md5 = body.empty() ? std::string() : Md5Base64(body.data(), body.size());
    Headers headers = {{"Date", date}, {"Content-Type", content_type}};
    if (!md5.empty()) headers.emplace_back("Content-MD5", md5);
    headers.emplace_back("Authorization", key.scheme + " " + key.id + ":" +
                                              V1SignatureOver(key.secret, method, md5, content_type,
                                                              date, resource));
    return headers;
}

// Headers of a V4-signed request with no body: Content-Type, x-oss-date,
// x-oss-content-sha256 and the Authorization for `region`. uri and query
// are given in their canonical forms ("/b/" and "delimiter=%2F&prefix").
inline Headers SignedV4(const std::string &method, const std::string &uri, const std::string &query,
                        const Credentials &key = {}, const std::string &region = "cn-hangzhou",
                        std::time_t when = std::time(nullptr)) {
    std::string date_time = V4DateTime(when);
    std::string canonical = method + "\n" + uri + "\n" + query + "\n" +
                            "content-type:application/octet-stream\n"
                            "x-oss-content-sha256:UNSIGNED-PAYLOAD\n"
                            "x-oss-date:" +
                            date_time + "\n\n\nUNSIGNED-PAYLOAD";
    return {
        {"Content-Type", "application/octet-stream"},
        {"x-oss-date", date_time},
        {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"},
        {"Authorization", "OSS4-HMAC-SHA256 Credential=" + key.id + "/" + date_time.substr(0, 8) +
                              "/" + region + "/oss/aliyun_v4_request,Signature=" +
                              V4SignatureOver(key.secret, region, date_time, canonical)}};
}

template <class Stream>
Reply Exchange(Stream &stream, const std::string &method, const std::string &host,
               const std::string &target, const std::string &body, const Headers &headers) {
    Reply reply;
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, host);
    for (const auto &h : headers) request.set(h.first, h.second);
    request.body() = body;
    request.prepare_payload();
    beast::error_code ec;
    http::write(stream, request, ec);
    if (ec) {
        reply.error = ec.message();
        return reply;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t(1) << 34);
    if (method == "HEAD") parser.skip(true);
    http::read(stream, buffer, parser, ec);
    if (ec) {
        reply.error = ec.message();
        return reply;
    }
    const auto &response = parser.get();
    reply.status = static_cast<int>(response.result_int());
    reply.body = response.body();
    reply.chunked = response.chunked();
    for (const auto &field : response) {
        std::string name(field.name_string());
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    return reply;
}

// Sends one request to host (resolved through /etc/hosts) on port 80 or 443.
inline Reply Send(const std::string &method, const std::string &host, const std::string &target,
                  const std::string &body = {}, const Headers &headers = {}, bool tls = false) {
    Reply reply;
    try {
        asio::io_context io;
        asio::ip::tcp::resolver resolver(io);
        auto endpoints = resolver.resolve(host, tls ? "443" : "80");
        if (!tls) {
            asio::ip::tcp::socket socket(io);
            asio::connect(socket, endpoints);
            return Exchange(socket, method, host, target, body, headers);
        }
        asio::ssl::context context(asio::ssl::context::tls_client);
        context.set_default_verify_paths();
        context.set_verify_mode(asio::ssl::verify_peer);
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
        SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
        stream.set_verify_callback(asio::ssl::host_name_verification(host));
        asio::connect(stream.next_layer(), endpoints);
        stream.handshake(asio::ssl::stream_base::client);
        return Exchange(stream, method, host, target, body, headers);
    } catch (const std::exception &error) {
        reply.error = error.what();
    }
    return reply;
}

// Writes raw bytes and returns everything the server sends until it closes.
inline std::string SendRaw(const std::string &host, const std::string &bytes) {
    std::string out;
    try {
        asio::io_context io;
        asio::ip::tcp::resolver resolver(io);
        asio::ip::tcp::socket socket(io);
        asio::connect(socket, resolver.resolve(host, "80"));
        asio::write(socket, asio::buffer(bytes));
        beast::error_code ec;
        char chunk[4096];
        for (;;) {
            size_t n = socket.read_some(asio::buffer(chunk), ec);
            out.append(chunk, n);
            if (ec) break;
        }
    } catch (const std::exception &) {
    }
    return out;
}

// Text of the first <tag> element, "" when none.
inline std::string Element(const std::string &xml, const std::string &tag) {
    size_t begin = xml.find("<" + tag + ">");
    if (begin == std::string::npos) return {};
    begin += tag.size() + 2;
    size_t end = xml.find("</" + tag + ">", begin);
    return end == std::string::npos ? std::string() : xml.substr(begin, end - begin);
}

inline std::vector<std::string> Elements(const std::string &xml, const std::string &tag) {
    std::vector<std::string> texts;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    size_t at = 0;
    while ((at = xml.find(open, at)) != std::string::npos) {
        size_t end = xml.find(close, at);
        if (end == std::string::npos) break;
        texts.push_back(xml.substr(at + open.size(), end - at - open.size()));
        at = end + close.size();
    }
    return texts;
}

}  // namespace osslocal_test
