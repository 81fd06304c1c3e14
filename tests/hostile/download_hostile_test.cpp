// Hostile servers against the blocking download: each ends with the
// download's failure code within the hang bound, with memory flat; a 100 MB
// object, for contrast, arrives whole with memory just as flat.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "download/download.h"
#include "hostile/hostile_server.h"
#include "hostile/outcome.h"
#include "support/scratch_folder.h"

namespace hostile {
namespace {

constexpr int kFailed = 5;
constexpr int kDownloaded = 0;
constexpr int kTargetUnwritable = 7;
// The download keeps no more than one receive block of the body.
constexpr std::uint64_t kDownloadMemoryBound = (64ull << 20) * kShadowFactor;

class DownloadHostile : public ::testing::Test {
protected:
    void SetUp() override { target_ = scratch_.Path("target.bin"); }

    struct Outcome {
        int code = -1;
        std::chrono::steady_clock::duration took{};
        std::uint64_t peakGrowth = 0;
    };
    Outcome Download(const HostileServer &server) {
        Outcome outcome;
        std::string url = server.Origin() + "/bucket/object.bin";
        PeakGrowth growth;
        auto start = std::chrono::steady_clock::now();
        outcome.code = DownloadToFile(url.c_str(), target_.c_str(), 1, 2, nullptr);
        outcome.took = std::chrono::steady_clock::now() - start;
        outcome.peakGrowth = growth.Bytes();
        return outcome;
    }

    testsupport::ScratchFolder scratch_;
    std::string target_;
};

const std::string kBlock(64 * 1024, 'b');
const std::string kFillerLines = [] {
    std::string text;
    while (text.size() < 64 * 1024) text += "X-Filler: " + std::string(80, 'a') + "\r\n";
    return text;
}();

struct DownloadCase {
    const char *name;
    HostileServer::Behaviour behaviour;
};
void PrintTo(const DownloadCase &c, std::ostream *out) { *out << c.name; }

const DownloadCase kCases[] = {
    // The head is cut at its buffer; without a length nothing is fetched.
    {"HeadOfMegabytesWithoutBlankLine",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\n", [] { return kFillerLines; }, kOffered);
     }},
    {"EndlessChunkedBody",
     [](Connection &c) {
         SendEndless(
             c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
             [] { return "10000\r\n" + kBlock + "\r\n"; }, kOffered);
     }},
    {"ContentLengthFarAboveWhatIsSentThenClose",
     [](Connection &c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nshort");
     }},
    {"ContentLengthFarAboveWhatIsSentThenSilence",
     [](Connection &c) {
         if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nshort")) c.Stall();
     }},
    {"SilenceBeforeAnyHeader", [](Connection &c) { c.Stall(); }},
    {"LengthBeyondEveryIntegerType",
     [](Connection &c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\nshort");
     }},
};

class DownloadHostileCases : public DownloadHostile,
                             public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadHostileCases, FailsWithinTheBoundsWithMemoryFlat) {
    HostileServer server(GetParam().behaviour, kMemoryBound);
    ASSERT_NE(server.port(), 0);
    Outcome outcome = Download(server);
    EXPECT_EQ(outcome.code, kFailed);
    EXPECT_LT(outcome.took, kHangBound);
    EXPECT_LT(outcome.peakGrowth, kDownloadMemoryBound);
    EXPECT_FALSE(server.MemoryExceeded());
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadHostileCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Local targets that turn into something else between the download's look
// at them and its open: the open must neither block (a FIFO without a
// reader) nor write through into what replaced the file. The server makes
// the swap once it has the request, after the look and before the open.
TEST_F(DownloadHostile, TargetSwappedForANonFileAfterTheRequestGivesSeven) {
    struct Swap {
        const char *name;
        std::function<bool(const std::string &target)> make;
    } swaps[] = {
        {"fifo", [](const std::string &t) { return ::mkfifo(t.c_str(), 0644) == 0; }},
        {"link to a fifo",
         [&](const std::string &t) {
             std::string fifo = t + ".fifo";
             return ::mkfifo(fifo.c_str(), 0644) == 0 && ::symlink(fifo.c_str(), t.c_str()) == 0;
         }},
        {"link to /dev/null",
         [](const std::string &t) { return ::symlink("/dev/null", t.c_str()) == 0; }},
        {"folder", [](const std::string &t) { return ::mkdir(t.c_str(), 0755) == 0; }},
    };
    for (const Swap &swap : swaps) {
        std::filesystem::remove_all(target_);
        std::filesystem::remove_all(target_ + ".fifo");
        std::atomic<bool> swapped{false};
        HostileServer server([&](Connection &c) {
            swapped = swap.make(target_);
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
        });
        ASSERT_NE(server.port(), 0);
        Outcome outcome = Download(server);
        EXPECT_TRUE(swapped) << swap.name;
        EXPECT_EQ(outcome.code, kTargetUnwritable) << swap.name;
        EXPECT_LT(outcome.took, kHangBound) << swap.name;
    }
}

TEST_F(DownloadHostile, HundredMegabyteObjectArrivesWithMemoryFlat) {
    constexpr std::uint64_t kSize = 100ull << 20;
    HostileServer server([&](Connection &c) {
        SendEndless(
            c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n",
            [] { return kBlock; }, kSize + 100);
    });
    ASSERT_NE(server.port(), 0);
    Outcome outcome = Download(server);
    EXPECT_EQ(outcome.code, kDownloaded);
    EXPECT_EQ(std::filesystem::file_size(target_), kSize);
    EXPECT_LT(outcome.peakGrowth, kDownloadMemoryBound);
}

}  // namespace
}  // namespace hostile
