// Fault soak through the exports: rounds of file and multipart uploads, a
// folder upload, listings, bucket lists, deletions and downloads while the
// local service answers with random faults (500 and 503 answers, dropped
// connections, truncated bodies, a stall past the time limit), with a logout
// and a new login in the middle of traffic.
//
// Checks: each operation that promises a final callback gives exactly one
// (a second fails the test when it arrives); every object the library
// reported stored, and every object a folder upload left, holds the local
// file's bytes; in the plain build, memory stays flat from the early rounds
// to the late ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "http/io_pool.h"
#include "ossbridge.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/service_test.h"

namespace {

namespace fs = std::filesystem;
using ossbridge_e2e::FaultRule;
using ossbridge_e2e::LocalServiceTest;
using testsupport::HostEvent;
using testsupport::HostLog;

constexpr char kBucket[] = "soak";
constexpr int kRounds = 8;
constexpr unsigned kSeed = 20240601;
// Longest wait for one final callback: a stalled request costs the 20 s
// silence limit, and each retry of an upload may meet another fault.
constexpr std::chrono::seconds kFinalBound{240};
// A listing cut off by a logout may report nothing; it must not report
// later than its request could last (the 20 s silence limit, and more).
constexpr std::chrono::seconds kCutOffBound{30};

// user2 of a folder upload, which reports no end.
constexpr int kFolder = 1;

// Host callbacks carry the operation's number in user1. Every callback of a
// listing, bucket list or deletion is final, and so is an upload's final
// code.
bool IsFinal(const HostEvent &event) {
    switch (event.kind) {
        case HostEvent::Kind::List:
        case HostEvent::Kind::Delete:
            return true;
        case HostEvent::Kind::Upload:
            return event.user2 != kFolder &&
                   (event.code == 0 || event.code == 3 || event.code == 11 || event.code == 13);
        case HostEvent::Kind::Download:
            return false;
    }
    return false;
}

// The operation's codes, all of them or its final ones.
std::vector<int> Codes(int op, bool finalOnly) {
    std::vector<int> codes;
    for (const HostEvent &event : HostLog::Events()) {
        if (event.user1 == op && (!finalOnly || IsFinal(event))) codes.push_back(event.code);
    }
    return codes;
}

// The final codes of the operation once the first has come (none when it
// did not come within the bound).
std::vector<int> WaitFinal(int op, std::chrono::seconds bound = kFinalBound) {
    HostLog::WaitUntil(
        [op](const std::vector<HostEvent> &events) {
            return std::any_of(events.begin(), events.end(),
                               [op](const HostEvent &e) { return e.user1 == op && IsFinal(e); });
        },
        bound);
    return Codes(op, true);
}

// True once no exchange is under way, so no callback is still to come.
bool WaitQuiet(std::chrono::seconds bound = kFinalBound) {
    return IoPool::Instance().WaitIdle(bound);
}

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

// Compares without printing megabytes of bytes when they differ.
testing::AssertionResult SameBytes(const std::optional<std::string> &got, const std::string &want) {
    if (got == want) return testing::AssertionSuccess();
    if (!got)
        return testing::AssertionFailure() << "no object, expected " << want.size() << " bytes";
    std::size_t at = 0;
    while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
    return testing::AssertionFailure() << got->size() << " bytes, expected " << want.size()
                                       << ", first difference at byte " << at;
}

std::uint64_t ResidentBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

#if defined(OSSBRIDGE_SANITIZED)
// A sanitizer's resident size says little about the library's: freed memory
// waits in quarantine (AddressSanitizer), shadow and history memory grow
// with every thread and access (ThreadSanitizer). LeakSanitizer checks for
// lost memory there instead.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif
constexpr std::uint64_t kFlatBound = 48ull << 20;

class Soak : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        folder_ = scratch_.path();
        HostLog::Clear();
        HostLog::FailOnSecondFinal(IsFinal);
    }
    void TearDown() override {
        LogOut_Oss();
        // Every callback, a wrong second one included, arrives before the end.
        EXPECT_TRUE(WaitQuiet());
        LocalServiceTest::TearDown();
    }

    // Random faults for the next requests of any kind.
    void AddFaults(std::mt19937 &random, bool withStall) {
        CountFaults();
        for (int i = 0; i < 4; ++i) {
            FaultRule rule;
            rule.nth = 1 + static_cast<int>(random() % 16);
            switch (random() % 5) {
                case 0:
                    rule.status = 500;
                    break;
                case 1:
                    rule.status = 503;
                    rule.code = "ServiceUnavailable";
                    break;
                case 2:
                    rule.action = FaultRule::Action::kClose;
                    break;
                case 3:
                    rule.action = FaultRule::Action::kTruncate;
                    break;
                default:
                    rule.action = FaultRule::Action::kChunked;
                    break;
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
        ASSERT_EQ(UpLoadOssFile(kBucket, prefix.c_str(), path.c_str(), name.c_str(), op, 0,
                                &HostLog::OnUpload),
                  0);
        std::vector<int> finals = WaitFinal(op);
        std::printf("soak: upload %s: codes", name.c_str());
        for (int code : Codes(op, false)) std::printf(" %d", code);
        std::printf("\n");
        std::fflush(stdout);
        ASSERT_EQ(finals.size(), 1u) << "upload " << name;
        if (finals[0] == 0) {
            ++stored_;
            EXPECT_TRUE(SameBytes(service().GetObject(kBucket, prefix + name), bytes))
                << prefix + name;
        }
    }

    // Adds up what the rules fired, then removes them.
    void CountFaults() {
        for (const auto &fault : service().Faults()) faultsFired_ += fault.fired;
        service().ClearFaults();
    }

    testsupport::ScratchFolder scratch_;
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
        ASSERT_EQ(UpLoadOssFile(kBucket, prefix.c_str(), tree.c_str(), "", folderOp, kFolder,
                                &HostLog::OnUpload),
                  0);

        int listOp = ++op;
        ASSERT_EQ(GetObjectList(kBucket, prefix.c_str(), listOp, 0, &HostLog::OnList), 0);
        EXPECT_EQ(WaitFinal(listOp).size(), 1u) << "listing";
        int bucketsOp = ++op;
        ASSERT_EQ(GetBucketList(bucketsOp, 0, &HostLog::OnList), 0);
        EXPECT_EQ(WaitFinal(bucketsOp).size(), 1u) << "bucket list";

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
                EXPECT_TRUE(SameBytes(ReadFile(target), *stored)) << name;
            }
        }

        // Once no exchange is under way the folder upload has ended; the
        // listing then shows what it left, and every object it left is one
        // of the files, whole.
        ASSERT_TRUE(WaitQuiet()) << "the folder upload did not end";
        const std::string treePrefix = prefix + tree.filename().string() + "/";
        for (const std::string &key : service().Keys(kBucket)) {
            if (key.compare(0, treePrefix.size(), treePrefix) != 0) continue;
            auto file = files.find(key.substr(treePrefix.size()));
            ASSERT_NE(file, files.end()) << key;
            EXPECT_TRUE(SameBytes(service().GetObject(kBucket, key), file->second)) << key;
        }
        ReSetOssWork();

        // Deletion of a stored object: one final callback.
        if (service().GetObject(kBucket, prefix + "small.bin")) {
            int deleteOp = ++op;
            ASSERT_EQ(DeleteOssFile(kBucket, prefix.c_str(), "small.bin", deleteOp, 0,
                                    &HostLog::OnDelete),
                      0);
            EXPECT_EQ(WaitFinal(deleteOp).size(), 1u) << "deletion";
        }

        // Logout and a new login while a listing is in flight: whatever the
        // listing reports, the next login works.
        if (round == kRounds / 2) {
            ASSERT_EQ(GetObjectList(kBucket, "", ++op, 0, &HostLog::OnList), 0);
            EXPECT_EQ(LogOut_Oss(), 0);
            ASSERT_EQ(Login_Oss("test-id", "test-secret"), 0);
            EXPECT_TRUE(WaitQuiet(kCutOffBound)) << "the cut-off listing did not end";
            EXPECT_LE(Codes(op, true).size(), 1u);
        }
        service().ClearRequests();
        if (round == 1) early = ResidentBytes();
    }
    CountFaults();
    std::uint64_t late = ResidentBytes();
    std::printf("soak: %d operations, %d files reported stored, RSS %llu -> %llu KiB\n", op,
                stored_, static_cast<unsigned long long>(early >> 10),
                static_cast<unsigned long long>(late >> 10));
    EXPECT_GT(stored_, 0) << "faults so dense that nothing was stored prove nothing";
    if (kMeasureMemory) {
        EXPECT_LT(late, early + kFlatBound);
    }
    std::printf("soak: %d faults fired\n", faultsFired_);
    EXPECT_GT(faultsFired_, kRounds) << "the soak met too few faults";
}

}  // namespace
