#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "http/body_reader.h"
#include "http/connection.h"
#include "http/connection_pool.h"
#include "http/constants.h"
#include "http/file_body.h"
#include "http/tls_context.h"

// What an exchange sends: the head (and a body held in memory) as one block,
// then optionally a file range read and sent block by block.
struct OutgoingRequest {
    std::string bytes;
    std::unique_ptr<FileRange> file;
};

// Called exactly once per exchange. Success: body holds length bytes and a
// zero byte after them, headerText is the response head. Failure: body is
// null, length 0 and headerText one of the step tags below.
using ExchangeHandler = std::function<void(std::unique_ptr<char[]> body,
                                           const std::string &headerText, std::size_t length)>;

// One HTTP/1.1 exchange, plain or TLS. It takes a kept connection to the same
// server when the idle set has one, else opens one; after a response that
// leaves the connection usable it hands the connection back to the set.
// Interim (1xx) answers before the final one are skipped. When the request
// cannot be written whole, an answer the server sent before it stopped
// reading (a refusal) is still read and is the outcome. A request whose kept
// connection turns out closed by the server before any byte of the response
// came is sent once more on a new connection, if the server cannot have
// acted on it (it was not written whole) or repeating it is harmless (an
// idempotent method). All its handlers, the time limit's included, run
// through one strand.
class CHttpClient : public std::enable_shared_from_this<CHttpClient> {
public:
    static constexpr const char *kResolveError = "RESOLVERERR";
    static constexpr const char *kConnectError = "CONNECTERR";
    static constexpr const char *kHandshakeError = "SHAKEERR";
    static constexpr const char *kWriteError = "WRITEERR";
    static constexpr const char *kHeadReadError = "HEADREADERR";
    static constexpr const char *kContentReadError = "CONTENTREADERR";

    // Make with std::make_shared: the exchange holds itself alive until it
    // has called its handler.
    CHttpClient(boost::asio::io_context &service, ExchangeHandler handler);
    virtual ~CHttpClient();
    CHttpClient(const CHttpClient &) = delete;
    CHttpClient &operator=(const CHttpClient &) = delete;

    // Begins the exchange and returns at once. host is the name to resolve,
    // send as SNI and match the certificate against; port is decimal text.
    // The client owns the request from here on.
    void Start(bool useTls, const std::string &host, const std::string &port,
               OutgoingRequest request);

    // Longest silence of any step; bytes moving re-arm it. Set before Start.
    std::chrono::milliseconds timeLimit = http::kSilenceLimit;
    // Where connections are taken from and given back; null: a fresh
    // connection that ends with the exchange. Set before Start.
    std::shared_ptr<ConnectionPool> connections = ConnectionPool::Shared();

private:
    enum class Step { Resolve, Connect, Handshake, Write, ReadHead, ReadBody };

    void Begin();
    // Opens a new connection: resolve, connect, (handshake,) write.
    void Open();
    void HandleResolve(const boost::system::error_code &error,
                       const boost::asio::ip::tcp::resolver::results_type &endpoints);
    void HandleConnect(const boost::system::error_code &error);
    void HandleHandshake(const boost::system::error_code &error);
    void WriteMore();
    void HandleWrite(const boost::system::error_code &error, std::size_t bytes);
    // The write failed: reads what the server may have answered before.
    void ReadEarlyAnswer(const boost::system::error_code &writeError);
    void ReadMore();
    void HandleReadHeader(const boost::system::error_code &error, std::size_t bytes);
    void HandleReadContent(const boost::system::error_code &error, std::size_t bytes);
    void OnTimeout(const boost::system::error_code &error);

    // Pushes the silence deadline out; starts the timer when none is waiting.
    void Arm();
    // Runs one step, turning anything it throws into the step's failure.
    template <class F> void Guarded(F &&step);
    // A body past http::kMaxResponseBody (an endless or oversized answer).
    bool BodyTooLarge();
    // A kept connection the server had closed, nothing of the answer came,
    // and the request may go again: it was not written whole, or its method
    // is idempotent.
    bool StaleConnection(const boost::system::error_code &error) const;
    // Some byte of an answer, an interim one included, has been read.
    bool AnswerBegan() const;
    // Binds a handler to the strand: a kept connection's socket was made
    // with no executor of this exchange.
    template <class H> auto OnStrand(H &&handler);
    template <class H> void ReadSome(H &&handler);
    void Fail(const boost::system::error_code &error);
    void Complete();
    void Finish(std::unique_ptr<char[]> body, const std::string &headerText, std::size_t length);

    boost::asio::io_context &service_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::steady_timer timer_;
    ExchangeHandler handler_;
    boost::asio::ip::tcp::resolver resolver_;
    std::shared_ptr<TlsClientSettings> tlsSettings_;
    ConnectionKey key_;
    std::unique_ptr<Connection> connection_;
    bool reused_ = false;  // connection_ came from the idle set
    bool useTls_ = false;
    bool idempotent_ = false;  // the request's method may be repeated harmlessly
    std::string host_;
    std::string port_;

    Step step_ = Step::Resolve;
    bool finished_ = false;
    bool timerWaiting_ = false;
    bool timedOut_ = false;
    std::chrono::steady_clock::time_point deadline_;

    OutgoingRequest request_;
    std::size_t requestSent_ = 0;  // bytes of request_.bytes written
    std::uint64_t fileSent_ = 0;   // bytes of the file range handed to block_
    std::vector<char> block_;      // the file block being written
    std::size_t blockSent_ = 0;
    // Set when the request could not be written whole; the answer is then
    // read all the same, and without one this is the failure reported.
    std::optional<boost::system::error_code> writeError_;

    std::vector<char> readBuffer_;
    std::string response_;          // bytes of the head received so far
    std::size_t interimBytes_ = 0;  // bytes of the interim answers skipped
    std::string headerText_;
    std::optional<BodyReader> body_;
};
