#include "http/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/bind_executor.hpp>

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

const char *TagOf(int step) {
    static const char *const kTags[] = {
        CHttpClient::kResolveError, CHttpClient::kConnectError,  CHttpClient::kHandshakeError,
        CHttpClient::kWriteError,   CHttpClient::kHeadReadError, CHttpClient::kContentReadError};
    return kTags[step];
}

// Methods whose request may go twice with the effect of once (HTTP/1.1's
// idempotent methods).
bool IdempotentMethod(const std::string &request) {
    for (const char *method : {"GET ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "TRACE "}) {
        if (request.compare(0, std::strlen(method), method) == 0) return true;
    }
    return false;
}

// The status of a head that begins with an HTTP status line; 0 otherwise.
int HttpStatus(const std::string &head) {
    if (head.compare(0, 5, "HTTP/") != 0) return 0;
    return ResponseStatus(head);
}

// One write per line, so lines of parallel exchanges do not interleave. A
// diagnostic of the library: standard error, never the host's own output.
void PrintError(const error_code &error) {
    std::string line =
        std::string(error.category().name()) + ":" + std::to_string(error.value()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

CHttpClient::CHttpClient(asio::io_context &service, ExchangeHandler handler)
    : service_(service),
      strand_(asio::make_strand(service)),
      timer_(strand_),
      handler_(std::move(handler)),
      resolver_(strand_) {}

CHttpClient::~CHttpClient() = default;

void CHttpClient::Start(bool useTls, const std::string &host, const std::string &port,
                        OutgoingRequest request) {
    useTls_ = useTls;
    host_ = host;
    port_ = port;
    request_ = std::move(request);
    idempotent_ = IdempotentMethod(request_.bytes);
    // Everything from here on runs on the strand, as every later step does.
    asio::post(strand_, [self = shared_from_this()] { self->Guarded([&] { self->Begin(); }); });
}

template <class F> void CHttpClient::Guarded(F &&step) {
    if (finished_) return;
    try {
        step();
    } catch (...) {
        // An exchange that cannot go on (allocation, TLS set-up) fails its step.
        try {
            if (!finished_)
                Fail(boost::system::errc::make_error_code(boost::system::errc::not_enough_memory));
        } catch (...) {
        }
    }
}

template <class H> auto CHttpClient::OnStrand(H &&handler) {
    return asio::bind_executor(strand_, std::forward<H>(handler));
}

void CHttpClient::Arm() {
    deadline_ = std::chrono::steady_clock::now() + timeLimit;
    if (timerWaiting_) return;
    timerWaiting_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait(
        [self = shared_from_this()](const error_code &error) { self->OnTimeout(error); });
}

void CHttpClient::OnTimeout(const error_code &error) {
    timerWaiting_ = false;
    if (error == asio::error::operation_aborted || finished_) return;
    if (std::chrono::steady_clock::now() < deadline_) {
        // Bytes moved since the wait began: wait for the rest of the new limit.
        timerWaiting_ = true;
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this()](const error_code &e) { self->OnTimeout(e); });
        return;
    }
    // The pending operation now fails and reports under its step's tag.
    timedOut_ = true;
    resolver_.cancel();
    if (connection_) connection_->Close();
}

void CHttpClient::Begin() {
    if (useTls_) {
        // A TLS set-up that throws fails as the handshake would.
        step_ = Step::Handshake;
        tlsSettings_ = ClientTlsSettings();
    }
    key_ = ConnectionKey{useTls_, host_, port_, tlsSettings_.get()};
    if (connections) connection_ = connections->Take(key_);
    if (connection_) {
        reused_ = true;
        step_ = Step::Write;
        return WriteMore();
    }
    Open();
}

void CHttpClient::Open() {
    reused_ = false;
    step_ = Step::Resolve;
    try {
        connection_ = std::make_unique<Connection>(service_, key_, tlsSettings_);
    } catch (...) {
        // A TLS stream that cannot be made fails as the handshake would.
        if (useTls_) step_ = Step::Handshake;
        throw;
    }
    Arm();
    resolver_.async_resolve(
        host_, port_, tcp::resolver::address_configured,
        [self = shared_from_this()](const error_code &error,
                                    const tcp::resolver::results_type &endpoints) {
            self->Guarded([&] { self->HandleResolve(error, endpoints); });
        });
}

void CHttpClient::HandleResolve(const error_code &error,
                                const tcp::resolver::results_type &endpoints) {
    if (error) return Fail(error);
    step_ = Step::Connect;
    Arm();
    asio::async_connect(
        connection_->socket(), endpoints,
        // After the time limit has closed the socket, no further endpoint is tried.
        [self = shared_from_this()](const error_code &, const tcp::endpoint &) {
            return !self->timedOut_;
        },
        OnStrand([self = shared_from_this()](const error_code &e, const tcp::endpoint &) {
            self->Guarded([&] { self->HandleConnect(e); });
        }));
}

void CHttpClient::HandleConnect(const error_code &error) {
    if (error) return Fail(error);
    // The head, the body blocks and the answer are separate writes; without
    // this, Nagle's rule and the peer's delayed ACK stall every exchange.
    error_code ignored;
    connection_->socket().set_option(tcp::no_delay(true), ignored);
    if (!useTls_) {
        step_ = Step::Write;
        return WriteMore();
    }
    step_ = Step::Handshake;
    Arm();
    connection_->tls()->async_handshake(asio::ssl::stream_base::client,
                                        OnStrand([self = shared_from_this()](const error_code &e) {
                                            self->Guarded([&] { self->HandleHandshake(e); });
                                        }));
}

void CHttpClient::HandleHandshake(const error_code &error) {
    if (error) return Fail(error);
    step_ = Step::Write;
    WriteMore();
}

void CHttpClient::WriteMore() {
    asio::const_buffer pending;
    if (requestSent_ < request_.bytes.size()) {
        pending = asio::buffer(request_.bytes.data() + requestSent_,
                               request_.bytes.size() - requestSent_);
    } else {
        if (blockSent_ == block_.size() && request_.file && fileSent_ < request_.file->Length()) {
            // Next block of the file; a file that shrank fails the request.
            std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(request_.file->Length() - fileSent_, http::kFileBlockSize));
            block_.resize(count);
            if (!request_.file->Read(fileSent_, block_.data(), count)) {
                return Fail(boost::system::errc::make_error_code(boost::system::errc::io_error));
            }
            fileSent_ += count;
            blockSent_ = 0;
        }
        if (blockSent_ < block_.size()) {
            pending = asio::buffer(block_.data() + blockSent_, block_.size() - blockSent_);
        }
    }
    if (pending.size() == 0) {
        step_ = Step::ReadHead;
        block_ = std::vector<char>();
        readBuffer_.resize(http::kReadBlockSize);
        return ReadMore();
    }
    Arm();
    auto handler = OnStrand([self = shared_from_this()](const error_code &e, std::size_t n) {
        self->Guarded([&] { self->HandleWrite(e, n); });
    });
    if (useTls_) {
        connection_->tls()->async_write_some(pending, std::move(handler));
    } else {
        connection_->socket().async_write_some(pending, std::move(handler));
    }
}

void CHttpClient::HandleWrite(const error_code &error, std::size_t bytes) {
    if (error) return ReadEarlyAnswer(error);
    if (requestSent_ < request_.bytes.size()) {
        requestSent_ += bytes;
    } else {
        blockSent_ += bytes;
    }
    WriteMore();
}

// A server may answer before it has read the whole request (a refusal after
// the head) and then stop reading or close; its answer is already on the way
// and is the request's outcome, so it is read before the write's failure
// counts.
void CHttpClient::ReadEarlyAnswer(const error_code &writeError) {
    // After the time limit the socket is closed: nothing is left to read.
    if (timedOut_) return Fail(writeError);
    writeError_ = writeError;
    step_ = Step::ReadHead;
    block_ = std::vector<char>();
    readBuffer_.resize(http::kReadBlockSize);
    ReadMore();
}

template <class H> void CHttpClient::ReadSome(H &&handler) {
    auto buffer = asio::buffer(readBuffer_);
    if (useTls_) {
        connection_->tls()->async_read_some(buffer, OnStrand(std::forward<H>(handler)));
    } else {
        connection_->socket().async_read_some(buffer, OnStrand(std::forward<H>(handler)));
    }
}

void CHttpClient::ReadMore() {
    Arm();
    auto self = shared_from_this();
    if (step_ == Step::ReadHead) {
        ReadSome([self](const error_code &e, std::size_t n) {
            self->Guarded([&] { self->HandleReadHeader(e, n); });
        });
    } else {
        ReadSome([self](const error_code &e, std::size_t n) {
            self->Guarded([&] { self->HandleReadContent(e, n); });
        });
    }
}

void CHttpClient::HandleReadHeader(const error_code &error, std::size_t bytes) {
    if (error) return Fail(error);
    std::size_t searchFrom = response_.size() < 3 ? 0 : response_.size() - 3;
    response_.append(readBuffer_.data(), bytes);
    // Interim answers before `start` have been skipped.
    std::size_t start = 0;
    std::size_t end;
    std::size_t headerBytes;
    for (;;) {
        end = response_.find("\r\n\r\n", searchFrom);
        headerBytes = (end == std::string::npos ? response_.size() : end + 4) - start;
        // A head without end in sight is no HTTP response, and neither are
        // interim answers without end.
        if (interimBytes_ + headerBytes > http::kMaxHeadBytes) {
            return Fail(boost::system::errc::make_error_code(boost::system::errc::bad_message));
        }
        if (end == std::string::npos) break;
        int status = HttpStatus(response_.substr(start, headerBytes));
        // Nothing asked to switch protocols: after a 101 the peer no longer
        // speaks HTTP, and no answer to this request will come.
        if (status == 101) {
            return Fail(boost::system::errc::make_error_code(boost::system::errc::bad_message));
        }
        if (status < 100 || status > 199) break;
        // An interim answer (100 Continue, 103 Early Hints, ...): the final
        // one follows on the same connection, and HTTP/1.1 clients take
        // interim answers even when they did not ask for them.
        interimBytes_ += headerBytes;
        start += headerBytes;
        searchFrom = start;
    }
    response_.erase(0, start);
    if (end == std::string::npos) return ReadMore();

    headerText_ = response_.substr(0, headerBytes);
    headerText_.resize(std::strlen(headerText_.c_str()));
    step_ = Step::ReadBody;
    body_.emplace(headerText_);
    body_->Feed(response_.data() + headerBytes, response_.size() - headerBytes);
    response_ = std::string();
    if (BodyTooLarge())
        return Fail(boost::system::errc::make_error_code(boost::system::errc::message_size));
    switch (body_->status()) {
        case BodyReader::Status::Done:
            return Complete();
        case BodyReader::Status::Failed:
            return Fail(boost::system::errc::make_error_code(boost::system::errc::bad_message));
        case BodyReader::Status::NeedMore:
            return ReadMore();
    }
}

void CHttpClient::HandleReadContent(const error_code &error, std::size_t bytes) {
    BodyReader::Status status;
    if (error == asio::error::eof || (useTls_ && error == asio::ssl::error::stream_truncated)) {
        // A TLS peer that ends without close_notify still ends the stream.
        status = body_->EndOfStream();
        if (status != BodyReader::Status::Done) return Fail(error);
    } else if (error) {
        return Fail(error);
    } else {
        status = body_->Feed(readBuffer_.data(), bytes);
    }
    if (BodyTooLarge())
        return Fail(boost::system::errc::make_error_code(boost::system::errc::message_size));
    switch (status) {
        case BodyReader::Status::Done:
            return Complete();
        case BodyReader::Status::Failed:
            return Fail(boost::system::errc::make_error_code(boost::system::errc::bad_message));
        case BodyReader::Status::NeedMore:
            return ReadMore();
    }
}

bool CHttpClient::BodyTooLarge() { return body_->body().size() > http::kMaxResponseBody; }

bool CHttpClient::AnswerBegan() const {
    return step_ == Step::ReadBody || !response_.empty() || interimBytes_ > 0;
}

bool CHttpClient::StaleConnection(const error_code &error) const {
    if (!reused_ || timedOut_ || AnswerBegan()) return false;
    // Written whole, a request may have been acted on before the server
    // closed; only one whose repetition is harmless may go again.
    bool writtenWhole = step_ != Step::Write;
    if (writtenWhole && !(step_ == Step::ReadHead && idempotent_)) return false;
    return error == asio::error::eof || error == asio::error::connection_reset ||
           error == asio::error::broken_pipe || error == asio::error::connection_aborted ||
           error == asio::error::not_connected || error == asio::ssl::error::stream_truncated;
}

void CHttpClient::Fail(const error_code &readOrWriteError) {
    error_code error = readOrWriteError;
    if (writeError_ && !AnswerBegan()) {
        // No early answer came: the request failed where its write did.
        step_ = Step::Write;
        error = *writeError_;
    }
    if (StaleConnection(error)) {
        // The server had ended the kept connection before it could act on
        // this request, or acting twice does no harm: it goes once more, on
        // a new connection whose own failures are final. The body is sent
        // again from its start.
        connection_.reset();
        writeError_.reset();
        requestSent_ = 0;
        fileSent_ = 0;
        block_ = std::vector<char>();
        blockSent_ = 0;
        return Open();
    }
    try {
        if (step_ != Step::Handshake) PrintError(error);
    } catch (...) {
        // The line is only a diagnostic; the handler call below is what counts.
    }
    Finish(nullptr, TagOf(static_cast<int>(step_)), 0);
}

void CHttpClient::Complete() {
    // Back to the idle set before the handler runs, so that the request the
    // handler sends next (the next page, the next part) can take it.
    // A connection whose request was not written whole stands nowhere useful.
    if (connections && !timedOut_ && !writeError_ && body_->LeavesConnectionReusable()) {
        connections->Give(std::move(connection_));
    }
    std::string &text = body_->body();
    std::unique_ptr<char[]> body(new char[text.size() + 1]);
    std::memcpy(body.get(), text.data(), text.size());
    body[text.size()] = '\0';
    std::size_t length = text.size();
    text = std::string();
    Finish(std::move(body), headerText_, length);
}

void CHttpClient::Finish(std::unique_ptr<char[]> body, const std::string &headerText,
                         std::size_t length) {
    finished_ = true;
    timer_.cancel();
    resolver_.cancel();
    connection_.reset();
    ExchangeHandler handler = std::move(handler_);
    handler_ = nullptr;
    // The handler's call is the exchange's last act; nothing it throws escapes.
    try {
        if (handler) handler(std::move(body), headerText, length);
    } catch (...) {
    }
}
