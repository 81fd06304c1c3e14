// Sends a large file body through the HTTP front to a loopback sink and
// prints the throughput and the process's peak memory.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "common/service_settings.h"
#include "http/http.h"
#include "http/signer.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Accepts one connection, reads the request head and its Content-Length
// body, counts the body bytes and answers 200.
void Sink(tcp::acceptor &acceptor, std::uint64_t &received) {
    asio::io_context &io = static_cast<asio::io_context &>(acceptor.get_executor().context());
    tcp::socket socket(io);
    acceptor.accept(socket);
    std::string head;
    std::vector<char> buffer(1 << 20);
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        head.append(buffer.data(), socket.read_some(asio::buffer(buffer)));
    }
    std::size_t at = head.find("Content-Length: ");
    std::uint64_t remaining = std::strtoull(head.c_str() + at + 16, nullptr, 10);
    std::uint64_t early = head.size() - (end + 4);
    received = early;
    remaining -= early;
    while (remaining > 0) {
        std::size_t n = socket.read_some(
            asio::buffer(buffer.data(), std::min<std::uint64_t>(remaining, buffer.size())));
        received += n;
        remaining -= n;
    }
    asio::write(socket, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")));
}

}  // namespace

int main(int argc, char **argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const std::string path = "/tmp/ossbridge-bench-" + std::to_string(getpid());
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
        for (std::uint64_t i = 0; i < mib; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::uint64_t received = 0;
    std::thread sink([&] { Sink(acceptor, received); });

    long rssBefore = PeakRssKiB();
    // Signed as a regional V4 login signs.
    ServiceSettings settings;
    settings.endpoint = "oss-cn-hangzhou.aliyuncs.com";
    settings.region = "cn-hangzhou";
    settings.signature = SignatureVersion::V4;
    CHttp front(std::make_shared<const ServiceSettings>(settings),
                MakeSigner(settings.signature, settings.region, "bench-id", "bench-secret"));
    std::promise<std::string> status;
    auto start = std::chrono::steady_clock::now();
    front.Put(
        "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/bench", path, "",
        [&status](const HeaderMap &headers, std::unique_ptr<char[]>, std::size_t) {
            status.set_value(headers.at("responeCode"));
        },
        false, 0, 0);
    std::string code = status.get_future().get();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sink.join();
    std::remove(path.c_str());

    std::printf("file body: %llu MiB, status %s, %llu bytes received\n",
                static_cast<unsigned long long>(mib), code.c_str(),
                static_cast<unsigned long long>(received));
    std::printf("time (digest + send): %.2f s, throughput %.1f MiB/s\n", seconds, mib / seconds);
    std::printf("peak RSS: %ld KiB before the request, %ld KiB after (growth %ld KiB)\n", rssBefore,
                PeakRssKiB(), PeakRssKiB() - rssBefore);
    return code == "200" && received == mib << 20 ? 0 : 1;
}
