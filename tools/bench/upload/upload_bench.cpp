// Upload throughput through the exports, against the local storage service
// over HTTPS (discard storage): one 256 MiB file (multipart) and a folder of
// 200 files of 1 MiB. Prints MB/s for each and the process's peak memory.
// Run it inside tools/netns-run (see upload.bench). Requests are signed V4
// for a regional endpoint.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "support/local_service.h"
#include "ossbridge.h"

namespace {

constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t kLargeFile = 256 * MiB;
constexpr int kFolderFiles = 200;
const char kBucket[] = "upbench";
// The name upload.bench maps to 127.0.0.1.
const char kEndpoint[] = "oss-cn-hangzhou.aliyuncs.com";

std::mutex g_lock;
std::condition_variable g_changed;
int g_finalCode = -1;

void OnUpload(int, int, int, int, int code) {
    if (code == 4 || code == 10) return;
    std::lock_guard<std::mutex> hold(g_lock);
    g_finalCode = code;
    g_changed.notify_all();
}

void WriteFile(const std::string &path, std::uint64_t size, char seed) {
    std::vector<char> block(MiB);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(seed + i * 31);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < size; done += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - done)));
    }
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char *what, std::uint64_t bytes, double seconds) {
    std::printf("%-28s %8.1f MB/s  (%llu MiB in %.2f s)\n", what, bytes / 1e6 / seconds,
                static_cast<unsigned long long>(bytes / MiB), seconds);
}

}  // namespace

int main() {
    ossbridge_e2e::ServiceOptions options;
    options.buckets = {kBucket};
    options.mode = ossbridge_e2e::StorageMode::kDiscard;
    // A regional endpoint that takes V4 only: the library signs V4 or fails.
    options.endpoint = kEndpoint;
    options.region = "cn-hangzhou";
    options.signatures = "v4";
    setenv("OSSBRIDGE_ENDPOINT", kEndpoint, 1);
    unsetenv("OSSBRIDGE_REGION");
    unsetenv("OSSBRIDGE_SIGNATURE");
    ossbridge_e2e::LocalService service(options);
    std::string error;
    if (!service.Start(&error)) {
        std::fprintf(stderr, "upload bench: the local service did not start: %s\n", error.c_str());
        return 77;
    }
    char pattern[] = "/tmp/upload-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    WriteFile(dir + "/large.bin", kLargeFile, 1);
    boost::filesystem::create_directories(dir + "/folder");
    for (int i = 0; i < kFolderFiles; ++i) {
        WriteFile(dir + "/folder/f" + std::to_string(i) + ".bin", MiB, static_cast<char>(i));
    }

    int status = 0;
    if (Login_Oss("test-id", "test-secret") != 0) return 1;

    auto start = std::chrono::steady_clock::now();
    if (UpLoadOssFile(kBucket, "bench/", (dir + "/large.bin").c_str(), "large.bin", 0, 0,
                      &OnUpload) != 0) {
        status = 1;
    } else {
        std::unique_lock<std::mutex> hold(g_lock);
        g_changed.wait(hold, [] { return g_finalCode >= 0; });
        if (g_finalCode != 0) {
            std::fprintf(stderr, "upload bench: large file ended with code %d\n", g_finalCode);
            status = 1;
        }
    }
    Report("one 256 MiB file:", kLargeFile, Seconds(start));

    // A folder upload reports only its start: count the stored objects.
    start = std::chrono::steady_clock::now();
    if (UpLoadOssFile(kBucket, "bench/", (dir + "/folder").c_str(), "folder", 0, 0, &OnUpload) !=
        0) {
        status = 1;
    } else {
        auto stored = [&] {
            int count = 0;
            for (const std::string &key : service.Keys(kBucket)) {
                count += key.compare(0, 13, "bench/folder/") == 0;
            }
            return count;
        };
        while (stored() < kFolderFiles) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Report("200 files of 1 MiB:", kFolderFiles * MiB, Seconds(start));
    ReSetOssWork();
    LogOut_Oss();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-28s %8.1f MiB\n", "peak memory (this process):", usage.ru_maxrss / 1024.0);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(dir, ignored);
    service.Stop(&error);
    return status;
}
