// Large files, retries and stop, through the exports.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>

#include "ossbridge.h"
#include "storage/upload/upload_fixture.h"

namespace upload_test {
namespace {

constexpr std::uint64_t MiB = 1048576;

using Multipart = UploadTest;

int Count(const std::vector<int> &codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

TEST_F(Multipart, FileIsSplitIntoWholeMebibytePartsOverThreeSlots) {
    struct Case {
        std::uint64_t size;
        int parts;
        std::uint64_t lastLength;
    };
    const Case cases[] = {
        {MiB + 1, 2, 1},
        {5 * MiB / 2, 3, 524288},
        {7 * MiB / 2, 4, 524288},
        {10 * MiB, 10, MiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        Begin(Mode::Inline);
        std::string path = MakeFile("big.bin", c.size);
        ASSERT_EQ(Upload(path, "big.bin"), 0);

        std::vector<Request> inits = storage().Requests("init");
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_EQ(inits[0].worker, -1) << "initiated by the storage client itself";
        EXPECT_EQ(inits[0].key, "docs/big.bin");
        EXPECT_TRUE(storage().Requests("put").empty());

        std::vector<Request> parts = storage().Requests("part");
        ASSERT_EQ(parts.size(), static_cast<std::size_t>(c.parts));
        std::map<int, std::vector<int>> bySlotWorker;
        std::map<int, int> workerOfPart;
        for (const Request &p : parts) {
            EXPECT_EQ(p.offset, static_cast<std::uint64_t>(p.partIndex) * MiB);
            EXPECT_EQ(p.length, p.partIndex + 1 == c.parts ? c.lastLength : MiB);
            EXPECT_EQ(p.uploadId, "upload-1");
            EXPECT_EQ(p.localPath, path);
            EXPECT_EQ(p.key, "docs/big.bin");
            EXPECT_GE(p.worker, 0);
            bySlotWorker[p.worker].push_back(p.partIndex);
            workerOfPart[p.partIndex] = p.worker;
        }
        // Part k goes through part slot k mod 3, each slot in ascending order.
        ASSERT_EQ(bySlotWorker.size(), static_cast<std::size_t>(std::min(3, c.parts)));
        for (const auto &slot : bySlotWorker) {
            int first = slot.second.front();
            for (std::size_t i = 0; i < slot.second.size(); ++i) {
                EXPECT_EQ(slot.second[i], first + 3 * static_cast<int>(i));
            }
        }

        std::vector<Request> completes = storage().Requests("complete");
        ASSERT_EQ(completes.size(), 1u);
        EXPECT_EQ(completes[0].worker, -1);
        EXPECT_EQ(completes[0].uploadId, "upload-1");
        std::vector<std::string> etags;
        for (int k = 0; k < c.parts; ++k) etags.push_back("\"etag-" + std::to_string(k) + "\"");
        EXPECT_EQ(completes[0].etags, etags);

        // 10, the multipart notice, one 4 per accepted part with the count
        // before it, then 0 with every part counted.
        int sizeMiB = static_cast<int>(c.size / MiB);
        std::vector<HostEvent> expected{Call(0, 0, 10), Call(0, sizeMiB, 4)};
        for (int k = 0; k < c.parts; ++k) expected.push_back(Call(k, sizeMiB, 4));
        expected.push_back(Call(c.parts, sizeMiB, 0));
        EXPECT_EQ(HostLog::Events(), expected);
        EXPECT_EQ(storage().WorkersAlive(), 0);
    }
}

TEST_F(Multipart, FilesOfFourGibibytesAndMoreUseSixtyFourBitOffsets) {
    const std::uint64_t size = 4097 * MiB + 1;  // past 2^32 bytes
    std::string path = MakeFile("huge.bin", size);
    ASSERT_EQ(Upload(path, "huge.bin"), 0);

    std::vector<Request> parts = storage().Requests("part");
    ASSERT_EQ(parts.size(), 4098u);
    std::uint64_t covered = 0;
    for (const Request &p : parts) covered += p.length;
    EXPECT_EQ(covered, size);
    const Request *last = nullptr;
    for (const Request &p : parts) {
        if (p.partIndex == 4097) last = &p;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->offset, 4097 * MiB);
    EXPECT_EQ(last->length, 1u);
    ASSERT_FALSE(HostLog::Events().empty());
    EXPECT_EQ(HostLog::Events().back(), Call(4098, 4097, 0));
}

TEST_F(Multipart, FailedPutIsSentAgainUpToSixAttempts) {
    struct Case {
        std::vector<int> answers;  // one per attempt, the last repeats
        int puts;
        HostEvent final;
    };
    const Case cases[] = {
        {{-1, 500, 200}, 3, Call(0, 0, 0)},
        {{503, 503, 503, 503, 503, 200}, 6, Call(0, 0, 0)},
        {{-1}, 6, Call(0, 0, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.puts);
        Begin(Mode::Inline);
        auto attempt = std::make_shared<std::size_t>(0);
        storage().SetAnswerHook([c, attempt](const Request &r) -> Reply {
            if (r.kind != "put") return kFromStore;
            int code = c.answers[std::min(*attempt, c.answers.size() - 1)];
            ++*attempt;
            return Answer(code, code == 200 ? "\"e\"" : "fail");
        });
        std::string path = MakeFile("f.txt", 100);
        ASSERT_EQ(Upload(path, "f.txt"), 0);

        std::vector<Request> puts = storage().Requests("put");
        ASSERT_EQ(puts.size(), static_cast<std::size_t>(c.puts));
        for (const Request &p : puts) EXPECT_EQ(p.worker, puts[0].worker) << "same slot";
        std::vector<HostEvent> expected{Call(0, 0, 10)};
        for (int k = 0; k < c.puts; ++k) expected.push_back(Call(0, 0, 4));
        expected.push_back(c.final);
        EXPECT_EQ(HostLog::Events(), expected);
        EXPECT_EQ(Upload(path, "f.txt"), 0) << "the final code cleared the flag";
    }
}

TEST_F(Multipart, PartFailingFourTimesMakesTheWholeFileGoAgainByPut) {
    storage().SetAnswerHook([](const Request &r) -> Reply {
        if (r.kind == "part" && r.partIndex == 1) return Answer(500, "fail");
        if (r.kind == "complete") {
            for (const std::string &e : r.etags) {
                if (e.empty()) return Answer(400, "InvalidPart");
            }
        }
        return kFromStore;
    });
    std::string path = MakeFile("big.bin", 7 * MiB / 2);
    ASSERT_EQ(Upload(path, "big.bin"), 0);

    int partOneAttempts = 0;
    for (const Request &p : storage().Requests("part")) partOneAttempts += p.partIndex == 1;
    EXPECT_EQ(partOneAttempts, 4);
    std::vector<Request> completes = storage().Requests("complete");
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(completes[0].etags,
              (std::vector<std::string>{"\"etag-0\"", "", "\"etag-2\"", "\"etag-3\""}));
    std::vector<Request> puts = storage().Requests("put");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].key, "docs/big.bin");
    EXPECT_EQ(puts[0].localPath, path);

    std::vector<int> codes = HostLog::Codes();
    // The multipart notice, 3 accepted and 4 failed parts, the new send.
    EXPECT_EQ(Count(codes, 4), 1 + 3 + 4 + 1);
    EXPECT_EQ(codes.front(), 10);
    EXPECT_EQ(HostLog::Events().back(), Call(3, 3, 0));
}

TEST_F(Multipart, RefusedInitiateCountsAsOneFailedAttemptWithoutSendingParts) {
    storage().SetAnswerHook([](const Request &r) -> Reply {
        if (r.kind == "init") return Answer(403, "<Error>AccessDenied</Error>");
        return kFromStore;
    });
    std::string path = MakeFile("big.bin", 3 * MiB);
    ASSERT_EQ(Upload(path, "big.bin"), 0);
    EXPECT_TRUE(storage().Requests("part").empty());
    EXPECT_EQ(storage().Requests("put").size(), 1u);
    EXPECT_EQ(HostLog::Events(),
              (std::vector<HostEvent>{Call(0, 0, 10), Call(0, 3, 4), Call(0, 3, 0)}));
}

// Regression: each part reopened the path, so after a rename-replace the
// object was completed from the old file's first parts and the new file's
// last ones. Now the parts after the change are not read, the mixed upload
// is never completed, and the file is sent again whole, from the new file.
TEST_F(Multipart, FileReplacedAfterItsFirstPartIsNotCompletedButSentAgainWhole) {
    std::string path = MakeFile("big.bin", 5 * MiB);
    std::string fresh = MakeFile("fresh.bin", 4 * MiB);
    storage().SetAnswerHook([&](const Request &r) -> Reply {
        if (r.kind == "part" && r.partIndex == 0) {
            EXPECT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
        }
        return kFromStore;
    });
    ASSERT_EQ(Upload(path, "big.bin"), 0);
    std::vector<Request> parts = storage().Requests("part");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].partIndex, 0);
    EXPECT_TRUE(storage().Requests("complete").empty());
    ASSERT_EQ(storage().Requests("put").size(), 1u);
    EXPECT_EQ(storage().Requests("put")[0].localPath, path);
    std::vector<HostEvent> events = HostLog::Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, 0);
}

class HeldMultipart : public UploadTest {
protected:
    void SetUp() override { Begin(Mode::Hold); }

    // Answers the listing and the initiate request: the first parts are out.
    void StartLargeUpload(const std::string &name, std::uint64_t size) {
        std::string path = MakeFile(name, size);
        ASSERT_EQ(Upload(path, name), 0);
        storage().ReleaseHeld(1);  // listing
        storage().ReleaseHeld(1);  // initiate
    }
};

TEST_F(HeldMultipart, StopReportsThirteenOnceSendsNothingMoreAndLeaksNothing) {
    StartLargeUpload("big.bin", 10 * MiB);
    ASSERT_EQ(storage().HeldCount(), 3u);
    ASSERT_EQ(StopOssActive(), 0);
    storage().ReleaseHeld();

    EXPECT_EQ(HostLog::Events(), (std::vector<HostEvent>{Call(0, 0, 10), Call(0, 10, 4),
                                                         Call(0, 10, 4), Call(1, 10, 13)}));
    EXPECT_EQ(storage().Requests("part").size(), 3u) << "no part after the stop";
    EXPECT_TRUE(storage().Requests("complete").empty());
    EXPECT_EQ(storage().HeldCount(), 0u);
    EXPECT_EQ(storage().WorkersAlive(), 0) << "the stopped flow let its clients go";

    // A new upload is accepted at once, and its multipart run is not stopped.
    HostLog::Clear();
    StartLargeUpload("next.bin", 7 * MiB / 2);
    EXPECT_FALSE(sdk_->StopRequested());
    storage().ReleaseHeld();
    ASSERT_FALSE(HostLog::Events().empty());
    EXPECT_EQ(HostLog::Events().back(), Call(4, 3, 0));
    EXPECT_EQ(storage().WorkersAlive(), 0);
}

TEST_F(HeldMultipart, StoppedRunStaysStoppedWhenALaterUploadClearsTheFlag) {
    StartLargeUpload("big.bin", 10 * MiB);
    ASSERT_EQ(StopOssActive(), 0);
    storage().ReleaseHeld(1);  // part 0 answers: the run holds back part 3 and stops
    ASSERT_EQ(HostLog::Codes().back(), 13);

    // Parts 1 and 2 are still out while the next multipart upload starts
    // and clears the flag.
    std::string next = MakeFile("next.bin", 2 * MiB);
    ASSERT_EQ(Upload(next, "next.bin"), 0);
    ASSERT_TRUE(storage().ReleaseFirst(
        [](const Request &r) { return r.kind == "list" && r.prefix == "docs/"; }));
    ASSERT_TRUE(storage().ReleaseFirst(
        [](const Request &r) { return r.kind == "init" && r.key == "docs/next.bin"; }));
    ASSERT_FALSE(sdk_->StopRequested());
    storage().ReleaseHeld();
    for (const Request &p : storage().Requests("part")) {
        if (p.key == "docs/big.bin") {
            EXPECT_LT(p.partIndex, 3) << "stopped run sent again";
        }
    }
    int completesOfStopped = 0;
    for (const Request &c : storage().Requests("complete")) {
        completesOfStopped += c.key == "docs/big.bin";
    }
    EXPECT_EQ(completesOfStopped, 0);
    EXPECT_EQ(HostLog::Events().back(), Call(2, 2, 0));
    EXPECT_EQ(storage().WorkersAlive(), 0);
}

TEST_F(HeldMultipart, StopDuringASinglePutHasNoEffect) {
    std::string path = MakeFile("small.bin", 1000);
    ASSERT_EQ(Upload(path, "small.bin"), 0);
    storage().ReleaseHeld(1);  // listing
    ASSERT_EQ(storage().Requests("put").size(), 1u);
    ASSERT_EQ(StopOssActive(), 0);
    storage().ReleaseHeld();
    EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10, 4, 0}));
}

TEST_F(HeldMultipart, LogoutDuringAnUploadReportsNothingMoreAndFreesEverything) {
    StartLargeUpload("big.bin", 10 * MiB);
    std::size_t before = HostLog::Events().size();
    ASSERT_EQ(LogOut_Oss(), 0);
    storage().ReleaseHeld();
    EXPECT_EQ(HostLog::Events().size(), before);
    EXPECT_EQ(storage().HeldCount(), 0u);
    EXPECT_EQ(storage().WorkersAlive(), 0);
}

TEST_F(UploadTest, AnswersOnOtherThreadsKeepTheHostCallsInOrder) {
    Begin(Mode::Threads);
    // Every even part fails once before it is accepted.
    auto failed = std::make_shared<std::array<std::atomic<bool>, 16>>();
    storage().SetAnswerHook([failed](const Request &r) -> Reply {
        if (r.kind == "part" && r.partIndex % 2 == 0 && !(*failed)[r.partIndex].exchange(true)) {
            return Answer(-1, "no answer");
        }
        return kFromStore;
    });
    std::string path = MakeFile("big.bin", 10 * MiB);
    ASSERT_EQ(Upload(path, "big.bin"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    storage().WaitIdle();

    std::vector<HostEvent> calls = HostLog::Events();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), Call(0, 0, 10));
    EXPECT_EQ(calls.back(), Call(10, 10, 0));
    // The counts never go back: the host calls did not overlap or reorder.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].done, calls[i - 1].done);
    }
    EXPECT_EQ(calls.size(), 1u + 1 + 10 + 5 + 1);
    EXPECT_EQ(storage().Requests("part").size(), 15u);
}

}  // namespace
}  // namespace upload_test
