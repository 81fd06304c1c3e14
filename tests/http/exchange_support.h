#pragma once

// Helpers shared by the transport suites: test CAs trusted through
// SSL_CERT_FILE alone, a blocking wait for one exchange's single completion,
// and one exchange run to its end.

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http/http_client.h"
#include "http/io_pool.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"

namespace httptest {

// Made once per test process: CA "trusted" (server name "localhost"), CA
// "other" (server name "other.test"), both in the file SSL_CERT_FILE names
// and the only ones trusted, and CA "stranger" (server name "localhost"),
// which nobody trusts.
struct Certificates {
    testsupport::TestCa trusted;
    testsupport::TestCa other;
    testsupport::TestCa stranger;
};

inline const Certificates &TestCertificates() {
    static const Certificates *certificates = [] {
        auto *made = new Certificates{testsupport::MakeTestCa({"localhost"}),
                                      testsupport::MakeTestCa({"other.test"}),
                                      testsupport::MakeTestCa({"localhost"})};
        std::string bundle = made->trusted.folder->Write(
            "trusted-bundle.pem",
            made->trusted.folder->Read("ca.pem") + made->other.folder->Read("ca.pem"));
        testsupport::TrustOnly(bundle);
        return made;
    }();
    return *certificates;
}

// What a completion handed over, and on which thread.
struct Outcome {
    std::string headerText;
    bool hasBody = false;
    std::string body;       // length bytes
    char terminator = 'x';  // the byte after them
    std::size_t length = 0;
    std::thread::id thread;
};

// Collects the one completion of an exchange and counts every call; a
// second call fails the test when it arrives.
class Completion {
public:
    Completion() : future_(promise_.get_future()) {}

    void Deliver(Outcome outcome) {
        int before = calls_.fetch_add(1);
        if (before == 0) promise_.set_value(std::move(outcome));
        if (before == 1) ADD_FAILURE() << "a second completion of one exchange";
    }
    Outcome Wait() { return future_.get(); }
    int calls() const { return calls_.load(); }

private:
    std::promise<Outcome> promise_;
    std::future<Outcome> future_;
    std::atomic<int> calls_{0};
};

// Blocks until the object is gone, which proves no handler of it is pending.
template <class T> void WaitUntilDestroyed(const std::weak_ptr<T> &object) {
    while (!object.expired()) std::this_thread::yield();
}

const std::string kGet = "GET /k HTTP/1.1\r\nHost: test\r\n\r\n";

struct Exchange {
    bool tls = false;
    std::string host = "127.0.0.1";
    std::string port;
    OutgoingRequest request;
    std::chrono::milliseconds timeLimit = http::kSilenceLimit;
    std::shared_ptr<ConnectionPool> connections = ConnectionPool::Shared();
};

// Runs one exchange to its end, checks that the handler ran exactly once on
// an I/O thread and that the client is gone afterwards.
inline Outcome RunExchange(Exchange exchange) {
    auto completion = std::make_shared<Completion>();
    std::weak_ptr<CHttpClient> watch;
    {
        auto client = std::make_shared<CHttpClient>(
            IoPool::Instance().service(),
            [completion](std::unique_ptr<char[]> body, const std::string &headerText,
                         std::size_t length) {
                Outcome outcome;
                outcome.headerText = headerText;
                outcome.hasBody = body != nullptr;
                outcome.length = length;
                if (body) {
                    outcome.body.assign(body.get(), length);
                    outcome.terminator = body[length];
                }
                outcome.thread = std::this_thread::get_id();
                completion->Deliver(std::move(outcome));
            });
        client->timeLimit = exchange.timeLimit;
        client->connections = exchange.connections;
        watch = client;
        client->Start(exchange.tls, exchange.host, exchange.port, std::move(exchange.request));
    }
    Outcome outcome = completion->Wait();
    WaitUntilDestroyed(watch);
    EXPECT_EQ(completion->calls(), 1);
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
    return outcome;
}

// A GET of /k from the plain server on 127.0.0.1.
inline Exchange PlainGet(const testsupport::ScriptedServer &server) {
    Exchange exchange;
    exchange.port = std::to_string(server.port());
    exchange.request.bytes = kGet;
    return exchange;
}

// Runs the exchange with standard error, where its failure line goes,
// captured; the host's standard output stays untouched.
inline Outcome RunCapturing(Exchange exchange, std::string &console) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome = RunExchange(std::move(exchange));
    console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return outcome;
}

}  // namespace httptest
