#include "support/local_service.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <json/json.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include "support/test_ca.h"

extern char **environ;

namespace ossbridge_e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// How long Start() waits for osslocal's ready line before calling it failed.
constexpr int kReadyWaitMs = 30000;

std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The CA is made once per test process: key generation is the slow part.
// Null (and *error set) when it cannot be made.
const testsupport::TestCa *SharedCa(const std::string &endpoint, std::string *error) {
    static std::once_flag once;
    static std::unique_ptr<testsupport::TestCa> ca;
    static std::string failure;
    std::call_once(once, [&endpoint] {
        try {
            ca = std::make_unique<testsupport::TestCa>(
                testsupport::MakeTestCa({endpoint, "*." + endpoint}));
        } catch (const std::exception &e) {
            failure = e.what();
        }
    });
    if (!ca && error) *error = failure;
    return ca.get();
}

std::string DecodeBase64(const std::string &text) {
    if (text.empty()) return {};
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                            reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t size = static_cast<size_t>(n);
    if (text.size() >= 1 && text[text.size() - 1] == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

std::vector<Json::Value> JsonLines(const std::string &text) {
    std::vector<Json::Value> values;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        Json::Value value;
        std::string errors;
        if (reader->parse(line.data(), line.data() + line.size(), &value, &errors))
            values.push_back(value);
    }
    return values;
}

}  // namespace

std::string EncodePath(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string LoggedRequest::Header(const std::string &name) const {
    for (const auto &h : headers)
        if (Lower(h.first) == Lower(name)) return h.second;
    return {};
}

std::string FaultRule::Text() const {
    static const char *const kActions[] = {"status",  "close",       "stall",     "truncate",
                                           "chunked", "close-after", "idle-close"};
    std::string text = "method=" + method + ",path=" + path + ",sub=" + sub +
                       ",nth=" + std::to_string(nth) + ",times=" + std::to_string(times);
    if (request != 0) text += ",request=" + std::to_string(request);
    text += std::string(",action=") + kActions[static_cast<int>(action)];
    if (action == Action::kStatus) {
        text += ",status=" + std::to_string(status);
        if (!code.empty()) text += ",code=" + code;
    }
    if ((action == Action::kStall || action == Action::kIdleClose) && stall_ms >= 0)
        text += ",ms=" + std::to_string(stall_ms);
    return text;
}

LocalService::LocalService(ServiceOptions options)
    : options_(std::move(options)),
      endpoint_(options_.endpoint.empty() ? OSSBRIDGE_E2E_ENDPOINT : options_.endpoint) {}

LocalService::~LocalService() { Stop(); }

std::string LocalService::CaFile() const {
    const testsupport::TestCa *ca = SharedCa(endpoint_, nullptr);
    return ca ? ca->caFile : std::string();
}

bool LocalService::Start(std::string *error) {
    if (pid_ > 0) return true;
    if (!std::getenv("OSSBRIDGE_NETNS")) {
        *error =
            "not inside a private network namespace: run this test through tools/netns-run "
            "(ctest does)";
        return false;
    }
    const testsupport::TestCa *ca = SharedCa(endpoint_, error);
    if (!ca) return false;
    // The library (through OpenSSL's default trust settings) and curl trust
    // this CA and nothing else.
    testsupport::TrustOnly(ca->caFile);
    // A race found in a sanitizer build of osslocal ends it, so Stop() reports it.
    setenv("TSAN_OPTIONS", "halt_on_error=1", 0);

    std::vector<std::string> args = {OSSBRIDGE_OSSLOCAL,
                                     "--endpoint",
                                     endpoint_,
                                     "--http-port",
                                     "80",
                                     "--https-port",
                                     "443",
                                     "--cert",
                                     ca->server.certificateChain,
                                     "--key",
                                     ca->server.privateKey,
                                     "--control-port",
                                     "0"};
    args.insert(args.end(), {"--signatures", options_.signatures});
    if (!options_.region.empty()) args.insert(args.end(), {"--region", options_.region});
    for (const auto &bucket : options_.buckets) args.insert(args.end(), {"--bucket", bucket});
    for (const auto &bucket : options_.public_read)
        args.insert(args.end(), {"--public-read", bucket});
    for (const auto &key : options_.keys)
        args.insert(args.end(), {"--key-pair", key.id + ":" + key.secret +
                                                   (key.token.empty() ? "" : ":" + key.token)});
    for (const auto &fault : options_.faults) args.insert(args.end(), {"--fault", fault});
    if (options_.idle_limit_ms >= 0)
        args.insert(args.end(), {"--idle-limit", std::to_string(options_.idle_limit_ms)});
    if (options_.clock_ahead_seconds != 0)
        args.insert(args.end(),
                    {"--clock-ahead", std::to_string(options_.clock_ahead_seconds)});
    switch (options_.mode) {
        case StorageMode::kMemory:
            args.insert(args.end(), {"--storage", "memory"});
            break;
        case StorageMode::kDiscard:
            args.insert(args.end(), {"--storage", "discard"});
            break;
        case StorageMode::kDisk:
            disk_ = std::make_unique<testsupport::ScratchFolder>();
            args.insert(args.end(), {"--storage", "disk", "--folder", disk_->path()});
            break;
    }

    int out[2];
    if (pipe(out) != 0) {
        *error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        pid_ = -1;
        *error = std::string("cannot start ") + OSSBRIDGE_OSSLOCAL + ": " + std::strerror(spawned);
        return false;
    }

    // The ready line comes once every port listens.
    std::string line;
    pollfd waiting{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&waiting, 1, kReadyWaitMs) > 0) {
        char chunk[256];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        line.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    int http_port = 0, https_port = 0;
    if (std::sscanf(line.c_str(), "osslocal ready http=%d https=%d control=%d", &http_port,
                    &https_port, &control_port_) != 3 ||
        control_port_ <= 0) {
        Stop();
        *error = "osslocal did not start (output: '" + line + "'; see its standard error)";
        return false;
    }
    return true;
}

bool LocalService::Stop(std::string *error) {
    bool clean = true;
    if (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            clean = false;
            if (error)
                *error = WIFSIGNALED(status)
                             ? "osslocal died of signal " + std::to_string(WTERMSIG(status))
                             : "osslocal exited with status " + std::to_string(WEXITSTATUS(status));
        } else {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                clean = false;
                if (error) *error = "osslocal did not end cleanly on SIGTERM";
            }
        }
        pid_ = -1;
        control_port_ = -1;
    }
    disk_.reset();
    return clean;
}

LocalService::Reply LocalService::Control(const std::string &method, const std::string &target,
                                          const std::string &body) {
    Reply reply;
    if (control_port_ <= 0) return reply;
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(control_port_)});
        http::request<http::string_body> request{http::string_to_verb(method), target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.keep_alive(false);
        request.body() = body;
        request.prepare_payload();
        http::write(socket, request);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::uint64_t(1) << 36);
        if (method == "HEAD") parser.skip(true);
        http::read(socket, buffer, parser);
        const auto &response = parser.get();
        reply.status = static_cast<int>(response.result_int());
        reply.body = response.body();
        for (const auto &field : response)
            reply.headers.emplace_back(std::string(field.name_string()),
                                       std::string(field.value()));
    } catch (const std::exception &) {
        reply.status = 0;
    }
    return reply;
}

std::vector<LoggedRequest> LocalService::Requests() {
    std::vector<LoggedRequest> requests;
    for (const Json::Value &v : JsonLines(Control("GET", "/requests").body)) {
        LoggedRequest r;
        r.method = v["method"].asString();
        r.target = v["target"].asString();
        r.host = v["host"].asString();
        r.path = v["path"].asString();
        r.bucket = v["bucket"].asString();
        for (const auto &pair : v["headers"])
            r.headers.emplace_back(pair[0].asString(), pair[1].asString());
        r.body = DecodeBase64(v["body_b64"].asString());
        r.body_size = v["body_size"].asUInt64();
        r.status = v["status"].asInt();
        r.code = v["code"].asString();
        r.auth = v["auth"].asString();
        r.scheme = v["scheme"].asString();
        r.token = v["token"].asBool();
        r.resource = v["resource"].asString();
        r.fault = v["fault"].asString();
        r.connection = v["connection"].asUInt64();
        r.connection_request = v["connection_request"].asUInt64();
        r.tls = v["tls"].asBool();
        requests.push_back(std::move(r));
    }
    return requests;
}

void LocalService::ClearRequests() { Control("DELETE", "/requests"); }

bool LocalService::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) {
    return Control("GET", "/requests?at_least=" + std::to_string(count) +
                              "&wait_ms=" + std::to_string(limit.count()))
               .status == 200;
}

bool LocalService::PutObject(const std::string &bucket, const std::string &key,
                             const std::string &bytes) {
    return Control("PUT", "/objects/" + EncodePath(bucket) + "/" + EncodePath(key), bytes).status ==
           200;
}

std::optional<std::string> LocalService::GetObject(const std::string &bucket,
                                                   const std::string &key) {
    Reply reply = Control("GET", "/objects/" + EncodePath(bucket) + "/" + EncodePath(key));
    if (reply.status != 200) return std::nullopt;
    return reply.body;
}

std::optional<std::pair<std::uint64_t, std::string>> LocalService::StatObject(
    const std::string &bucket, const std::string &key) {
    Reply reply = Control("HEAD", "/objects/" + EncodePath(bucket) + "/" + EncodePath(key));
    if (reply.status != 200) return std::nullopt;
    std::pair<std::uint64_t, std::string> stat;
    for (const auto &h : reply.headers) {
        if (Lower(h.first) == "x-osslocal-size")
            stat.first = std::strtoull(h.second.c_str(), nullptr, 10);
        if (Lower(h.first) == "etag") stat.second = h.second;
    }
    return stat;
}

std::vector<std::string> LocalService::Keys(const std::string &bucket) {
    std::vector<std::string> keys;
    for (const Json::Value &list : JsonLines(Control("GET", "/keys/" + EncodePath(bucket)).body))
        for (const auto &key : list) keys.push_back(key.asString());
    return keys;
}

bool LocalService::CreateBucket(const std::string &bucket) {
    return Control("PUT", "/buckets/" + EncodePath(bucket)).status == 200;
}

bool LocalService::AddFault(const FaultRule &rule) {
    return Control("POST", "/faults", rule.Text()).status == 200;
}

void LocalService::ClearFaults() { Control("DELETE", "/faults"); }

std::vector<LocalService::FaultCount> LocalService::Faults() {
    std::vector<FaultCount> counts;
    for (const Json::Value &v : JsonLines(Control("GET", "/faults").body))
        counts.push_back({v["rule"].asString(), v["seen"].asInt(), v["fired"].asInt()});
    return counts;
}

}  // namespace ossbridge_e2e
