// The transfer engine on its own: the notices it sends, with their texts,
// the slot order and when worker clients go.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "storage/upload/upload_fixture.h"
#include "storage/upload_constants.h"

namespace upload_test {
namespace {

constexpr std::uint64_t MiB = 1048576;

struct Notice {
    int code;
    std::string message;
    bool operator==(const Notice &o) const { return code == o.code && message == o.message; }
};
std::ostream &operator<<(std::ostream &out, const Notice &n) {
    return out << "{" << n.code << ", \"" << n.message << "\"}";
}

// GBK texts of the notices.
const std::string kSlot = "\xb6\xcb\xbf\xda";                                // 端口
const std::string kUploading = " \xd5\xfd\xd4\xda\xc9\xcf\xb4\xab\xa3\xba";  // " 正在上传："
const std::string kPart = "\xb7\xd6\xbf\xe9--";                              // 分块--
const std::string kPartOk = " \xc9\xcf\xb4\xab\xb3\xc9\xb9\xa6";             // " 上传成功"
const std::string kPartFailed =  // " 上传失败，重新上传"
    " \xc9\xcf\xb4\xab\xca\xa7\xb0\xdc\xa3\xac\xd6\xd8\xd0\xc2\xc9\xcf\xb4\xab";
const std::string kStopped = "\xc9\xcf\xb4\xab\xd6\xd0\xb6\xcf\xb3\xc9\xb9\xa6";  // 上传中断成功

std::string MultipartText(const std::string &path, int slots, int parts) {
    // "分块上传：" path " 同时io数：" slots " 文件分块数：" parts
    return "\xb7\xd6\xbf\xe9\xc9\xcf\xb4\xab\xa3\xba" + path +
           " \xcd\xac\xca\xb1io\xca\xfd\xa3\xba" + std::to_string(slots) +
           " \xce\xc4\xbc\xfe\xb7\xd6\xbf\xe9\xca\xfd\xa3\xba" + std::to_string(parts);
}

std::string GaveUpText(const std::string &path) {
    // "文件：" path "经过五次上传，仍然上传失败，这是一个悲剧!"
    return "\xce\xc4\xbc\xfe\xa3\xba" + path +
           "\xbe\xad\xb9\xfd\xce\xe5\xb4\xce\xc9\xcf\xb4\xab\xa3\xac\xc8\xd4\xc8\xbb\xc9\xcf\xb4"
           "\xab"
           "\xca\xa7\xb0\xdc\xa3\xac\xd5\xe2\xca\xc7\xd2\xbb\xb8\xf6\xb1\xaf\xbe\xe7!";
}

class Engine : public UploadTest {
protected:
    std::shared_ptr<TaskList> Tasks(const std::vector<std::string> &paths) {
        auto tasks = std::make_shared<TaskList>();
        for (const std::string &path : paths) {
            auto task = std::make_unique<UPTASK>();
            task->bucket = "bkt";
            task->key = "k/" + path.substr(path.rfind('/') + 1);
            task->localPath = path;
            task->index = static_cast<int>(tasks->Count());
            tasks->Append(std::move(task));
        }
        return tasks;
    }
    void Run(const std::shared_ptr<TaskList> &tasks) {
        sdk_->upTaskList(tasks, kFileWorkers, [this](int code, const std::string &message, void *) {
            std::lock_guard<std::mutex> hold(lock_);
            notices_.push_back({code, message});
        });
    }
    std::vector<Notice> Notices() {
        std::lock_guard<std::mutex> hold(lock_);
        return notices_;
    }

    std::mutex lock_;
    std::vector<Notice> notices_;
};

TEST_F(Engine, SevenFilesFillFiveSlotsInOrderAndOkFollowsTheLast) {
    Begin(Mode::Hold);
    std::vector<std::string> paths;
    for (int i = 0; i < 7; ++i) paths.push_back(MakeFile("f" + std::to_string(i), 10));
    Run(Tasks(paths));
    ASSERT_EQ(storage().HeldCount(), 5u);
    EXPECT_EQ(storage().WorkersMade(), 5);

    storage().ReleaseHeld(5);
    // Slots 0 and 1 go on with files 5 and 6; slots 2, 3, 4 have let their
    // worker clients go.
    EXPECT_EQ(storage().WorkersAlive(), 2);
    std::vector<Request> puts = storage().Requests("put");
    ASSERT_EQ(puts.size(), 7u);
    EXPECT_EQ(puts[5].worker, puts[0].worker);
    EXPECT_EQ(puts[6].worker, puts[1].worker);
    storage().ReleaseHeld();
    EXPECT_EQ(storage().WorkersAlive(), 0);

    auto sending = [&](int slot, int file) {
        return Notice{1000,
                      kSlot + std::to_string(slot) + kUploading + "k/f" + std::to_string(file)};
    };
    auto stored = [&](int file) { return Notice{200, paths[static_cast<std::size_t>(file)]}; };
    EXPECT_EQ(Notices(), (std::vector<Notice>{sending(0, 0),
                                              sending(1, 1),
                                              sending(2, 2),
                                              sending(3, 3),
                                              sending(4, 4),
                                              stored(0),
                                              sending(0, 5),
                                              stored(1),
                                              sending(1, 6),
                                              stored(2),
                                              stored(3),
                                              stored(4),
                                              stored(5),
                                              stored(6),
                                              {200, "ok"}}));
}

TEST_F(Engine, NoOkWhileAnotherSlotIsStillRetrying) {
    auto failures = std::make_shared<int>(0);
    std::vector<std::string> paths{MakeFile("a", 1), MakeFile("b", 1), MakeFile("c", 1)};
    storage().SetAnswerHook([failures, b = paths[1]](const Request &r) -> Reply {
        if (r.kind == "put" && r.localPath == b && (*failures)++ < 4) return Answer(500, "x");
        return kFromStore;
    });
    Run(Tasks(paths));
    std::vector<Notice> notices = Notices();
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.back(), (Notice{200, "ok"}));
    EXPECT_EQ(notices[notices.size() - 2], (Notice{200, paths[1]}));
    EXPECT_EQ(storage().Requests("put").size(), 3u + 4u);
}

TEST_F(Engine, FileFailingSixTimesIsGivenUpWithItsNotice) {
    struct Case {
        std::string name;
        bool exists;
    };
    for (const Case &c : {Case{"refused", true}, Case{"missing", false}}) {
        SCOPED_TRACE(c.name);
        Begin(Mode::Inline);
        notices_.clear();
        storage().SetAnswerHook([](const Request &r) -> Reply {
            return r.kind == "put" ? Answer(-1, "no answer") : kFromStore;
        });
        std::string path = c.exists ? MakeFile(c.name, 10) : dir_ + "/" + c.name;
        Run(Tasks({path}));
        std::vector<Notice> notices = Notices();
        ASSERT_GE(notices.size(), 2u);
        EXPECT_EQ(notices[notices.size() - 2], (Notice{1001, GaveUpText(path)}));
        EXPECT_EQ(notices.back(), (Notice{200, "ok"}));
        // A file that cannot be opened is never sent.
        EXPECT_EQ(storage().Requests("put").size(), c.exists ? 6u : 0u);
    }
}

TEST_F(Engine, MultipartNoticesNamePartsAndTheirOutcome) {
    auto failedOnce = std::make_shared<bool>(false);
    storage().SetAnswerHook([failedOnce](const Request &r) -> Reply {
        if (r.kind == "part" && r.partIndex == 1 && !*failedOnce) {
            *failedOnce = true;
            return Answer(500, "x");
        }
        return kFromStore;
    });
    std::string path = MakeFile("big", 5 * MiB / 2);
    Run(Tasks({path}));
    std::vector<Notice> notices = Notices();
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {1000, MultipartText(path, 3, 3)},
                           {1100, path + kPart + "0" + kPartOk},
                           {1000, path + kPart + "1" + kPartFailed},
                           {1100, path + kPart + "2" + kPartOk},
                           {1100, path + kPart + "1" + kPartOk},
                           {200, path},
                           {200, "ok"},
                       }));
}

TEST_F(Engine, StoppedMultipartSendsOneStopNoticePerHeldBackPart) {
    Begin(Mode::Hold);
    std::string path = MakeFile("big", 10 * MiB);
    Run(Tasks({path}));
    storage().ReleaseHeld(1);  // initiate
    sdk_->RequestStop();
    storage().ReleaseHeld(1);  // part 0: parts 3, 6 and 9 of its slot are held back
    std::vector<Notice> notices = Notices();
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(notices[0], (Notice{1000, MultipartText(path, 3, 10)}));
    EXPECT_EQ(notices[1], (Notice{1100, path + kPart + "0" + kPartOk}));
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(notices[i], (Notice{1200, kStopped}));
    storage().ReleaseHeld();
    EXPECT_EQ(storage().Requests("part").size(), 3u);
    EXPECT_EQ(Notices().back(), (Notice{1200, kStopped}));
    EXPECT_EQ(storage().WorkersAlive(), 0);
}

}  // namespace
}  // namespace upload_test

namespace upload_test {
namespace {

TEST_F(Engine, FolderFlowWithAnswersOnOtherThreadsEndsOnceWithEveryFileStored) {
    Begin(Mode::Threads);
    // Two slots start with a multipart file; the first attempt of every
    // even part and of every put of an odd-numbered file fails.
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(MakeFile("f" + std::to_string(i), i == 0 || i == 2 ? 5 * MiB / 2 : 100));
    }
    auto seenLock = std::make_shared<std::mutex>();
    auto seen = std::make_shared<std::set<std::string>>();
    storage().SetAnswerHook([seenLock, seen](const Request &r) -> Reply {
        bool odd = !r.localPath.empty() && (r.localPath.back() - '0') % 2 == 1;
        bool candidate = (r.kind == "part" && r.partIndex % 2 == 0) || (r.kind == "put" && odd);
        std::string id = r.kind + r.localPath + std::to_string(r.partIndex);
        std::lock_guard<std::mutex> hold(*seenLock);
        if (candidate && seen->insert(id).second) return Answer(-1, "no answer");
        return kFromStore;
    });
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    sdk_->upTaskList(Tasks(paths), kFileWorkers, [&](int code, const std::string &message, void *) {
        std::lock_guard<std::mutex> hold(lock_);
        notices_.push_back({code, message});
        if (message == "ok") {
            std::lock_guard<std::mutex> signal(doneLock);
            done = true;
            doneSignal.notify_all();
        }
    });
    {
        std::unique_lock<std::mutex> wait(doneLock);
        ASSERT_TRUE(doneSignal.wait_for(wait, std::chrono::seconds(120), [&] { return done; }));
    }
    storage().WaitIdle();

    std::vector<Notice> notices = Notices();
    EXPECT_EQ(notices.back(), (Notice{200, "ok"}));
    std::map<std::string, int> stored;
    int oks = 0;
    for (const Notice &n : notices) {
        if (n.code == 200 && n.message == "ok")
            ++oks;
        else if (n.code >= 200 && n.code <= 299)
            ++stored[n.message];
        EXPECT_NE(n.code, 1001) << "no file fails six times in a row here";
    }
    EXPECT_EQ(oks, 1);
    ASSERT_EQ(stored.size(), paths.size());
    for (const auto &file : stored) EXPECT_EQ(file.second, 1) << file.first;
    // Ten small files, six of them twice; parts 0 and 2 of each large file twice.
    EXPECT_EQ(storage().Requests("put").size(), 16u);
    EXPECT_EQ(storage().Requests("part").size(), 2u * (3 + 2));
    EXPECT_EQ(storage().WorkersAlive(), 0);
}

}  // namespace
}  // namespace upload_test
