// osslocal: a local storage service speaking the object storage REST
// protocol, for end-to-end tests and benchmarks. See options.cpp for usage.
#include <signal.h>
#include <unistd.h>

#include <boost/asio/ssl/context.hpp>

#include <cstdio>
#include <exception>
#include <memory>

#include "control.h"
#include "listener.h"
#include "options.h"
#include "service.h"

namespace {

int Run(const osslocal::Options &options) {
    using namespace osslocal;
    Store store(options.mode, options.folder);
    for (const auto &bucket : options.buckets) store.CreateBucket(bucket);
    Faults faults;
    for (const auto &rule : options.faults) faults.Add(rule);
    RequestLog log(options.log_file);
    AuthConfig auth;
    auth.keys = options.keys;
    auth.tokens = options.tokens;
    auth.public_read = options.public_read;
    auth.max_skew_seconds = options.max_skew_seconds;
    auth.clock_ahead_seconds = options.clock_ahead_seconds;
    auth.region = options.region;
    auth.accept_v1 = options.accept_v1;
    auth.accept_v4 = options.accept_v4;
    Service service(options.endpoint, auth, store, faults, log);
    Control control(store, faults, log);

    std::unique_ptr<boost::asio::ssl::context> tls;
    std::unique_ptr<Listener> http, https, control_listener;
    if (options.http_port >= 0)
        http = std::make_unique<Listener>(options.address, options.http_port, service, nullptr,
                                          options.idle_limit_ms);
    if (!options.cert_file.empty() && options.https_port >= 0) {
        tls = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
        tls->use_certificate_chain_file(options.cert_file);
        tls->use_private_key_file(options.key_file, boost::asio::ssl::context::pem);
        https = std::make_unique<Listener>(options.address, options.https_port, service, tls.get(),
                                           options.idle_limit_ms);
    }
    if (options.control_port >= 0)
        control_listener = std::make_unique<Listener>("127.0.0.1", options.control_port, control,
                                                      nullptr, options.idle_limit_ms);

    // Connection threads inherit the blocked set, so only sigwait sees these.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    for (Listener *l : {http.get(), https.get(), control_listener.get()})
        if (l) l->Start();
    std::printf("osslocal ready http=%d https=%d control=%d\n", http ? http->port() : -1,
                https ? https->port() : -1, control_listener ? control_listener->port() : -1);
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    // Connection threads may still be blocked in reads or stalls: leave at once.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    osslocal::Options options;
    std::string message;
    switch (osslocal::ParseOptions(argc, argv, &options, &message)) {
        case osslocal::ParseResult::kHelp:
            std::printf("%s", message.c_str());
            return 0;
        case osslocal::ParseResult::kError:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        case osslocal::ParseResult::kRun:
            break;
    }
    try {
        return Run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "osslocal: %s\n", error.what());
        return 1;
    }
}
