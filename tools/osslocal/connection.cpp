#include "connection.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "xml.h"

namespace osslocal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using boost::system::error_code;

void Close(asio::ip::tcp::socket &socket) {
    error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void Close(asio::ssl::stream<asio::ip::tcp::socket> &stream) {
    error_code ignored;
    stream.shutdown(ignored);
    Close(stream.next_layer());
}

// Writes the head and then the body bytes the response names.
template <class Stream>
bool Send(Stream &stream, const Response &response, bool keep_alive, unsigned version) {
    http::response<http::string_body> message{static_cast<http::status>(response.status), version};
    for (const auto &h : response.headers) message.insert(h.first, h.second);
    message.keep_alive(keep_alive);

    const char *bytes = nullptr;
    std::string file_slice;
    std::uint64_t length = 0;
    if (response.data) {
        bytes = response.data->data() + response.offset;
        length = response.length;
    } else if (!response.file.empty()) {
        std::ifstream in(response.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(response.offset));
        file_slice.resize(response.length);
        in.read(&file_slice[0], static_cast<std::streamsize>(response.length));
        bytes = file_slice.data();
        length = response.length;
    } else {
        bytes = response.body.data();
        length = response.head_only ? response.length : response.body.size();
    }
    if (response.head_only) {
        message.content_length(length);
        length = 0;
    }

    error_code ec;
    if (response.delivery == Delivery::kChunked && !response.head_only) {
        message.body().assign(bytes, length);
        message.chunked(true);
        http::write(stream, message, ec);
        return !ec;
    }
    if (!response.head_only) message.content_length(length);
    http::response_serializer<http::string_body> serializer{message};
    http::write_header(stream, serializer, ec);
    if (ec) return false;
    if (response.delivery == Delivery::kTruncate) {
        // Half the body (nothing when there is none), then the connection ends.
        asio::write(stream, asio::buffer(bytes, length / 2), ec);
        return false;
    }
    asio::write(stream, asio::buffer(bytes, length), ec);
    return !ec;
}

int NativeHandle(asio::ip::tcp::socket &socket) { return socket.native_handle(); }
int NativeHandle(asio::ssl::stream<asio::ip::tcp::socket> &stream) {
    return stream.next_layer().native_handle();
}

// Bytes of the next request already read from the socket but not parsed:
// a client's first request often arrives with the end of its handshake and
// waits in the TLS layer, decrypted or not yet, while the socket is quiet.
bool Buffered(asio::ip::tcp::socket &) { return false; }
bool Buffered(asio::ssl::stream<asio::ip::tcp::socket> &stream) {
    SSL *ssl = stream.native_handle();
    return SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
}

// Waits up to limit_ms (0: without end) for the next request to begin.
// False when the connection stayed idle that long.
template <class Stream>
bool NextRequestBegins(Stream &stream, const beast::flat_buffer &buffer, long limit_ms) {
    if (limit_ms <= 0 || buffer.size() > 0 || Buffered(stream)) return true;
    pollfd waiting{NativeHandle(stream), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        // Rounded up, so the connection never ends before its limit.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        // Readable includes the peer's close, which the read then reports.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;
    }
}

asio::ip::tcp::socket &Socket(asio::ip::tcp::socket &socket) { return socket; }
asio::ip::tcp::socket &Socket(asio::ssl::stream<asio::ip::tcp::socket> &stream) {
    return stream.next_layer();
}

// After an answer given before the body: stop sending, then drop what the
// client still sends until it stops or kLingerMs pass. Closing at once, on
// unread bytes, would reset the connection and could lose the answer.
template <class Stream> void Linger(Stream &stream) {
    asio::ip::tcp::socket &socket = Socket(stream);
    error_code ec;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    pollfd waiting{socket.native_handle(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    std::vector<char> dropped(kBodyChunk);
    while (!ec) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return;
        socket.read_some(asio::buffer(dropped), ec);
    }
}

template <class Stream> void BadRequest(Stream &stream, const std::string &why) {
    Response response;
    response.status = 400;
    response.headers.emplace_back("Content-Type", "application/xml");
    response.body = ErrorDocument("InvalidRequest", why, "", "");
    Send(stream, response, false, 11);
}

template <class Stream>
void Serve(Stream &stream, Handler &handler, bool tls, const ConnectionSettings &settings) {
    beast::flat_buffer buffer;
    std::vector<char> chunk(kBodyChunk);
    long idle_limit_ms = settings.idle_limit_ms;
    for (unsigned long long number = 1;; ++number) {
        if (!NextRequestBegins(stream, buffer, idle_limit_ms)) return;
        http::request_parser<http::buffer_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(kBodyLimit);
        error_code ec;
        http::read_header(stream, buffer, parser, ec);
        if (ec) {
            if (ec.category() == error_code(http::error::end_of_stream).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message)
                BadRequest(stream, ec.message());
            return;
        }
        const auto &head = parser.get();
        Request request;
        request.method = std::string(head.method_string());
        request.target = std::string(head.target());
        request.host = std::string(head[http::field::host]);
        request.tls = tls;
        request.connection = settings.id;
        request.on_connection = number;
        for (const auto &field : head)
            request.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
        bool keep_alive = head.keep_alive();
        unsigned version = head.version();

        std::optional<Response> refusal =
            handler.Refusal(request, parser.content_length().value_or(0));
        if (refusal) {
            if (Send(stream, *refusal, false, version)) Linger(stream);
            return;
        }
        std::unique_ptr<BodySink> body = handler.SinkFor(request);
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::write(stream, asio::buffer(kContinue, sizeof kContinue - 1), ec);
            if (ec) return;
        }
        if (!parser.chunked() && parser.content_length()) {
            // Known length: read straight into the chunk, past the parser, so a
            // large body is copied once.
            std::uint64_t remaining = *parser.content_length();
            std::size_t buffered =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
            body->Write(static_cast<const char *>(buffer.data().data()), buffered);
            buffer.consume(buffered);
            remaining -= buffered;
            while (remaining > 0) {
                std::size_t wanted =
                    static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), remaining));
                std::size_t got = stream.read_some(asio::buffer(chunk.data(), wanted), ec);
                if (ec) return;
                body->Write(chunk.data(), got);
                remaining -= got;
            }
        } else {
            while (!parser.is_done()) {
                parser.get().body().data = chunk.data();
                parser.get().body().size = chunk.size();
                http::read(stream, buffer, parser, ec);
                if (ec == http::error::need_buffer) ec = {};
                if (ec) {
                    if (ec.category() == error_code(http::error::end_of_stream).category() &&
                        ec != http::error::end_of_stream && ec != http::error::partial_message)
                        BadRequest(stream, ec.message());
                    return;
                }
                body->Write(chunk.data(), chunk.size() - parser.get().body().size);
            }
        }
        if (!body->Finish()) {
            BadRequest(stream, "the body could not be stored");
            return;
        }

        Response response = handler.Handle(request, *body);
        switch (response.delivery) {
            case Delivery::kClose:
                return;
            case Delivery::kStall:
                if (response.stall_ms < 0)
                    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(response.stall_ms));
                break;
            default:
                break;
        }
        if (!Send(stream, response, keep_alive, version) || !keep_alive) return;
        if (response.delivery == Delivery::kCloseAfter) return;
        if (response.delivery == Delivery::kIdleClose) {
            // At once for 0: the poll would wait without end.
            if (response.idle_close_ms == 0) return;
            idle_limit_ms = response.idle_close_ms;
        }
    }
}

}  // namespace

void ServePlain(asio::ip::tcp::socket socket, Handler &handler,
                const ConnectionSettings &settings) {
    error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    Serve(socket, handler, false, settings);
    Close(socket);
}

void ServeTls(asio::ip::tcp::socket socket, asio::ssl::context &tls, Handler &handler,
              const ConnectionSettings &settings) {
    error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls);
    error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (!ec) Serve(stream, handler, true, settings);
    Close(stream);
}

}  // namespace osslocal
