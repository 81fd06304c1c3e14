// Fault soak through the exports: rounds of file and multipart uploads, a
// folder upload, listings, bucket lists, deletions and downloads while the
// local service answers with random faults (500 and 503 answers, dropped
// connections, truncated bodies, a stall past the time limit), with a logout
// and a new login in the middle of traffic.
//
// Checks: each operation that promises a final callback gives exactly one;
// every object the library reported stored, and every object a folder upload
// left, holds the local file's bytes; memory stays flat from the early
// rounds to the late ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/service_test.h"
#include "ossbridge.h"

namespace {

namespace fs = std::filesystem;
using ossbridge_e2e::FaultRule;
using ossbridge_e2e::LocalServiceTest;

constexpr char kBucket[] = "soak";
constexpr int kRounds = 8;
constexpr unsigned kSeed = 20240601;
// Longest wait for one final callback: a stalled request costs the 20 s
// silence limit, and each retry of an upload may meet another fault.
constexpr std::chrono::seconds kFinalBound{240};
// A listing cut off by a logout may report nothing; it must not report
// later than its request could last (the 20 s silence limit, and more).
constexpr std::chrono::seconds kCutOffBound{30};
// How long a second, wrong final callback is waited for.
constexpr std::chrono::milliseconds kQuiet{300};

// Host callbacks, by operation (user1 is the operation's number).
struct Calls {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, std::vector<int>> codes;  // operation -> codes in order
    std::map<int, std::string> documents;   // operation -> last listing document
} g_calls;

void Record(int op, int code, const char *document) {
    std::lock_guard<std::mutex> hold(g_calls.lock);
    g_calls.codes[op].push_back(code);
    if (document) g_calls.documents[op] = document;
    g_calls.changed.notify_all();
}

void OSSBRIDGE_CALL OnList(int op, int, const char *json) { Record(op, 0, json); }
void OSSBRIDGE_CALL OnUpload(int op, int, int, int, int code) { Record(op, code, nullptr); }
void OSSBRIDGE_CALL OnDelete(int op, int, int code, const char *) { Record(op, code, nullptr); }

bool IsFinalUpload(int code) { return code == 0 || code == 3 || code == 11 || code == 13; }

// Waits for the first code that is final; then counts the final codes
// after a quiet spell. Returns the final codes seen.
std::vector<int> WaitFinal(int op, bool (*final)(int),
                           std::chrono::seconds bound = kFinalBound) {
    std::unique_lock<std::mutex> hold(g_calls.lock);
    auto finals = [&] {
        std::vector<int> out;
        for (int code : g_calls.codes[op])
            if (final(code)) out.push_back(code);
        return out;
    };
    g_calls.changed.wait_for(hold, bound, [&] { return !finals().empty(); });
    hold.unlock();
    std::this_thread::sleep_for(kQuiet);
    hold.lock();
    return finals();
}

bool Any(int) { return true; }

std::string Bytes(std::mt19937 &random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char &c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

void WriteFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint64_t ResidentBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so its resident size
// grows by design; LeakSanitizer checks for lost memory there instead.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif
constexpr std::uint64_t kFlatBound = 48ull << 20;

class Soak : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // A name of its own: inside its process namespace every run has the
        // same small pid, and runs of other checkouts share /tmp (one run's
        // retry once sent another run's file).
        std::string pattern = (fs::temp_directory_path() / "ossbridge-soak-XXXXXX").string();
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        LogOut_Oss();
        fs::remove_all(folder_);
        LocalServiceTest::TearDown();
    }

    // Random faults for the next requests of any kind.
    void AddFaults(std::mt19937 &random, bool withStall) {
        CountFaults();
        for (int i = 0; i < 4; ++i) {
            FaultRule rule;
            rule.nth = 1 + static_cast<int>(random() % 16);
            switch (random() % 5) {
            case 0: rule.status = 500; break;
            case 1: rule.status = 503; rule.code = "ServiceUnavailable"; break;
            case 2: rule.action = FaultRule::Action::kClose; break;
            case 3: rule.action = FaultRule::Action::kTruncate; break;
            default: rule.action = FaultRule::Action::kChunked; break;
            }
            ASSERT_TRUE(service().AddFault(rule));
        }
        if (withStall) {
            FaultRule stall;
            stall.nth = 2;
            stall.action = FaultRule::Action::kStall;
            ASSERT_TRUE(service().AddFault(stall));
        }
    }

    // One file upload; when the library reports it stored, the object must
    // hold the file's bytes.
    void UploadFile(int op, const std::string &prefix, const std::string &name,
                    const std::string &bytes) {
        fs::path path = folder_ / name;
        WriteFile(path, bytes);
        ASSERT_EQ(UpLoadOssFile(kBucket, prefix.c_str(), path.c_str(), name.c_str(), op, 0, OnUpload), 0);
        std::vector<int> finals = WaitFinal(op, IsFinalUpload);
        std::printf("soak: upload %s: codes", name.c_str());
        for (int code : g_calls.codes[op]) std::printf(" %d", code);
        std::printf("\n");
        std::fflush(stdout);
        ASSERT_EQ(finals.size(), 1u) << "upload " << name;
        if (finals[0] == 0) {
            ++stored_;
            EXPECT_EQ(service().GetObject(kBucket, prefix + name), bytes) << prefix + name;
        }
    }

    // Adds up what the rules fired, then removes them.
    void CountFaults() {
        for (const auto &fault : service().Faults()) faultsFired_ += fault.fired;
        service().ClearFaults();
    }

    fs::path folder_;
    int stored_ = 0;
    int faultsFired_ = 0;
};

TEST_F(Soak, OperationsUnderRandomFaultsKeepTheirPromises) {
    std::mt19937 random(kSeed);
    std::printf("soak seed %u\n", kSeed);
    ASSERT_EQ(Login_Oss("test-id", "test-secret"), 0);
    int op = 0;
    std::uint64_t early = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::printf("soak: round %d\n", round);
        std::fflush(stdout);
        AddFaults(random, round == 3);
        const std::string prefix = "r" + std::to_string(round) + "/";

        UploadFile(++op, prefix, "small.bin", Bytes(random, 1000 + random() % 100000));
        UploadFile(++op, prefix, "multi.bin", Bytes(random, (3u << 20) + random() % 500000));

        // A folder tree: the library reports no end of it, so its objects
        // are checked once the folder is quiet.
        fs::path tree = folder_ / ("tree" + std::to_string(round));
        std::map<std::string, std::string> files;
        for (int i = 0; i < 4; ++i) {
            std::string rel = (i % 2 ? "sub/" : "") + std::string("f") + std::to_string(i) + ".dat";
            files[rel] = Bytes(random, 500 + random() % 20000);
            WriteFile(tree / rel, files[rel]);
        }
        int folderOp = ++op;
        ASSERT_EQ(UpLoadOssFile(kBucket, prefix.c_str(), tree.c_str(), "", folderOp, 0, OnUpload), 0);

        int listOp = ++op;
        ASSERT_EQ(GetObjectList(kBucket, prefix.c_str(), listOp, 0, OnList), 0);
        EXPECT_EQ(WaitFinal(listOp, Any).size(), 1u) << "listing";
        int bucketsOp = ++op;
        ASSERT_EQ(GetBucketList(bucketsOp, 0, OnList), 0);
        EXPECT_EQ(WaitFinal(bucketsOp, Any).size(), 1u) << "bucket list";

        // Downloads of what was stored, through the object addresses.
        for (const char *name : {"small.bin", "multi.bin"}) {
            auto stored = service().GetObject(kBucket, prefix + name);
            if (!stored) continue;
            char *url = nullptr;
            ASSERT_EQ(GetObjectUrl(kBucket, prefix.c_str(), name, &url), 0);
            fs::path target = folder_ / ("got-" + std::string(name));
            int code = DownLoadOssFile(url, target.c_str(), 0, 0, nullptr);
            delete[] url;
            EXPECT_TRUE(code == 0 || code == 5) << code;
            if (code == 0) {
                EXPECT_EQ(ReadFile(target), *stored) << name;
            }
        }

        // Let the folder upload settle, then every object it left must be
        // whole.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int waited = 0; waited < 60; ++waited) {
            std::size_t before = service().Requests().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (service().Requests().size() == before) break;
        }
        for (const auto &file : files) {
            std::string key = prefix + tree.filename().string() + "/" + file.first;
            auto object = service().GetObject(kBucket, key);
            if (object) {
                EXPECT_EQ(*object, file.second) << key;
            }
        }
        ReSetOssWork();

        // Deletion of a stored object: one final callback.
        if (service().GetObject(kBucket, prefix + "small.bin")) {
            int deleteOp = ++op;
            ASSERT_EQ(DeleteOssFile(kBucket, prefix.c_str(), "small.bin", deleteOp, 0, OnDelete), 0);
            EXPECT_EQ(WaitFinal(deleteOp, Any).size(), 1u) << "deletion";
        }

        // Logout and a new login while a listing is in flight: whatever the
        // listing reports, the next login works.
        if (round == kRounds / 2) {
            ASSERT_EQ(GetObjectList(kBucket, "", ++op, 0, OnList), 0);
            EXPECT_EQ(LogOut_Oss(), 0);
            ASSERT_EQ(Login_Oss("test-id", "test-secret"), 0);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_LE(WaitFinal(op, Any, kCutOffBound).size(), 1u);
        }
        service().ClearRequests();
        if (round == 1) early = ResidentBytes();
    }
    CountFaults();
    std::uint64_t late = ResidentBytes();
    std::printf("soak: %d operations, %d files reported stored, RSS %llu -> %llu KiB\n", op, stored_,
                static_cast<unsigned long long>(early >> 10), static_cast<unsigned long long>(late >> 10));
    EXPECT_GT(stored_, 0) << "faults so dense that nothing was stored prove nothing";
    if (kMeasureMemory) {
        EXPECT_LT(late, early + kFlatBound);
    }
    std::printf("soak: %d faults fired\n", faultsFired_);
    EXPECT_GT(faultsFired_, kRounds) << "the soak met too few faults";
}

}  // namespace
