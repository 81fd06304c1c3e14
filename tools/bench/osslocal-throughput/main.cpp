// osslocal-throughput PORT [MiB] [CONNECTIONS]
// Uploads MiB mebibytes (default 1024) to a running osslocal on 127.0.0.1:PORT
// (bucket "bench", key "bench-id"/"bench-secret"), once as one PutObject and
// once as a multipart upload over CONNECTIONS parallel connections (default 4),
// and prints the throughput of each. A measuring tool, not a test.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPartSize = 16 * kMiB;
const char *const kHost = "bench.oss.aliyuncs.com";

std::string HttpDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

std::string Authorization(const std::string &method, const std::string &resource,
                          const std::string &date) {
    std::string to_sign = method + "\n\napplication/octet-stream\n" + date + "\n" + resource;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string secret = "bench-secret";
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char *>(to_sign.data()), to_sign.size(), digest, &length);
    std::string out(32, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                                                   digest, static_cast<int>(length))));
    return "OSS bench-id:" + out;
}

struct Answer {
    int status = 0;
    std::string body;
    std::string etag;
};

// One request with a body of `size` bytes repeated from `chunk`.
Answer Request(asio::ip::tcp::socket &socket, const std::string &method, const std::string &target,
               const std::string &resource, std::uint64_t size, const std::vector<char> &chunk,
               const std::string &text_body = {}) {
    std::string date = HttpDate();
    std::string head =
        method + " " + target + " HTTP/1.1\r\nHost: " + kHost + "\r\nDate: " + date +
        "\r\nContent-Type: application/octet-stream\r\n" +
        "Authorization: " + Authorization(method, resource, date) +
        "\r\nContent-Length: " + std::to_string(text_body.empty() ? size : text_body.size()) +
        "\r\n\r\n";
    asio::write(socket, asio::buffer(head));
    if (!text_body.empty()) {
        asio::write(socket, asio::buffer(text_body));
    } else {
        for (std::uint64_t sent = 0; sent < size;) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - sent));
            asio::write(socket, asio::buffer(chunk.data(), n));
            sent += n;
        }
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {static_cast<int>(response.result_int()), response.body(),
            std::string(response[http::field::etag])};
}

std::string Between(const std::string &text, const std::string &open, const std::string &close) {
    size_t begin = text.find(open);
    if (begin == std::string::npos) return {};
    begin += open.size();
    return text.substr(begin, text.find(close, begin) - begin);
}

void Report(const char *what, std::uint64_t bytes, std::chrono::steady_clock::duration took) {
    double seconds = std::chrono::duration<double>(took).count();
    std::printf("%-34s %6.0f MiB in %6.3f s: %7.0f MB/s\n", what, bytes / double(kMiB), seconds,
                bytes / seconds / 1e6);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: osslocal-throughput PORT [MiB] [CONNECTIONS]\n");
        return 2;
    }
    const unsigned short port = static_cast<unsigned short>(std::atoi(argv[1]));
    const std::uint64_t total = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) * kMiB;
    const int connections = argc > 3 ? std::atoi(argv[3]) : 4;
    std::vector<char> chunk(kMiB, 'b');
    asio::io_context io;
    asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
    try {
        asio::ip::tcp::socket socket(io);
        socket.connect(server);
        auto start = std::chrono::steady_clock::now();
        Answer put = Request(socket, "PUT", "/single.bin", "/bench/single.bin", total, chunk);
        auto took = std::chrono::steady_clock::now() - start;
        if (put.status != 200) {
            std::fprintf(stderr, "PutObject answered %d: %s\n", put.status, put.body.c_str());
            return 1;
        }
        Report("PutObject, 1 connection", total, took);

        start = std::chrono::steady_clock::now();
        Answer initiated =
            Request(socket, "POST", "/multi.bin?uploads", "/bench/multi.bin?uploads", 0, chunk);
        std::string upload_id = Between(initiated.body, "<UploadId>", "</UploadId>");
        const int parts = static_cast<int>((total + kPartSize - 1) / kPartSize);
        std::vector<std::string> etags(static_cast<size_t>(parts));
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> workers;
        for (int c = 0; c < connections; ++c) {
            workers.emplace_back([&] {
                try {
                    asio::io_context own;
                    asio::ip::tcp::socket s(own);
                    s.connect(server);
                    for (int part; (part = next++) < parts;) {
                        std::uint64_t size = std::min<std::uint64_t>(
                            kPartSize, total - std::uint64_t(part) * kPartSize);
                        std::string query =
                            "?partNumber=" + std::to_string(part + 1) + "&uploadId=" + upload_id;
                        Answer a = Request(s, "PUT", "/multi.bin" + query,
                                           "/bench/multi.bin" + query, size, chunk);
                        if (a.status != 200) failed = true;
                        etags[static_cast<size_t>(part)] = a.etag;
                    }
                } catch (const std::exception &) {
                    failed = true;
                }
            });
        }
        for (auto &w : workers) w.join();
        std::string complete = "<CompleteMultipartUpload>";
        for (int p = 0; p < parts; ++p) {
            std::string etag = etags[static_cast<size_t>(p)];
            if (etag.size() > 2) etag = etag.substr(1, etag.size() - 2);
            complete += "<Part><PartNumber>" + std::to_string(p + 1) + "</PartNumber><ETag>" +
                        etag + "</ETag></Part>";
        }
        complete += "</CompleteMultipartUpload>";
        Answer done = Request(socket, "POST", "/multi.bin?uploadId=" + upload_id,
                              "/bench/multi.bin?uploadId=" + upload_id, 0, chunk, complete);
        took = std::chrono::steady_clock::now() - start;
        if (failed || done.status != 200) {
            std::fprintf(stderr, "multipart upload failed (%d): %s\n", done.status,
                         done.body.c_str());
            return 1;
        }
        char label[64];
        std::snprintf(label, sizeof label, "multipart, %d connections", connections);
        Report(label, total, took);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "osslocal-throughput: %s\n", error.what());
        return 1;
    }
    return 0;
}
