// Files at the service's size limits, through the exports: the part layout
// of files above 10000 MiB, files above 5 GiB that a single PutObject would
// carry, and files too large to store. Sparse files; the scripted storage
// reads none of their bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "ossbridge.h"
#include "storage/oss_file_opr.h"
#include "storage/upload/upload_fixture.h"

namespace upload_test {
namespace {

constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t GiB = 1024 * MiB;

using LargeFiles = UploadTest;

TEST_F(LargeFiles, FileAboveTenThousandMebibytesGoesInTwoMebibytePartsNumberedWithinTheLimit) {
    const std::uint64_t size = 21 * GiB / 2;  // 10752 MiB
    std::string path = MakeFile("huge.bin", size);
    ASSERT_EQ(Upload(path, "huge.bin"), 0);

    EXPECT_TRUE(storage().Requests("put").empty());
    std::vector<Request> parts = storage().Requests("part");
    ASSERT_EQ(parts.size(), 5376u);
    std::set<int> numbers;
    std::uint64_t covered = 0;
    for (const Request &p : parts) {
        numbers.insert(p.partIndex);
        EXPECT_EQ(p.offset, static_cast<std::uint64_t>(p.partIndex) * 2 * MiB);
        EXPECT_EQ(p.length, 2 * MiB);
        covered += p.length;
    }
    EXPECT_EQ(numbers.size(), 5376u);
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), 5375);
    EXPECT_EQ(covered, size);
    std::vector<Request> completes = storage().Requests("complete");
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(completes[0].etags.size(), 5376u);
    // Parts counted as parts; the size in MiB as ever.
    ASSERT_FALSE(HostLog::Events().empty());
    EXPECT_EQ(HostLog::Events().back(), Call(5376, 10752, 0));
}

// The walk's order is the system's: the file that comes sixth, the second
// of slot 0, is the one made large.
TEST_F(LargeFiles, LaterFileOfItsSlotGoesInPartsOnlyAboveFiveGibibytes) {
    struct Case {
        std::uint64_t size;
        bool multipart;
    };
    const Case cases[] = {{5 * GiB, false}, {5 * GiB + 1, true}};
    std::string root = MakeFolder("tree");
    for (int i = 0; i < 6; ++i) MakeFile("tree/f" + std::to_string(i), 10);
    std::vector<std::string> walk;
    COssFileOpr::ListFiles(root, walk);
    ASSERT_EQ(walk.size(), 6u);
    const std::string second = walk[5];
    const std::string key = "docs/tree/" + second.substr(second.rfind('/') + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        Begin(Mode::Inline);
        ASSERT_EQ(truncate(second.c_str(), static_cast<off_t>(c.size)), 0);
        ASSERT_EQ(Upload(root, "tree"), 0);

        std::vector<std::string> put;
        for (const Request &r : storage().Requests("put")) put.push_back(r.key);
        EXPECT_EQ(put.size(), c.multipart ? 5u : 6u);
        EXPECT_EQ(std::count(put.begin(), put.end(), key), c.multipart ? 0 : 1);
        std::vector<Request> inits = storage().Requests("init");
        ASSERT_EQ(inits.size(), c.multipart ? 1u : 0u);
        if (!c.multipart) continue;
        EXPECT_EQ(inits[0].key, key);
        EXPECT_EQ(storage().Requests("part").size(), 5121u);
        EXPECT_EQ(storage().Requests("complete").size(), 1u);
        std::vector<std::string> keys = storage().Keys("bkt");
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end());
    }
}

// Each new attempt of a file above 5 GiB is a new multipart upload; a file
// of 5 GiB goes again by one PutObject.
TEST_F(LargeFiles, RetryOfAFileAboveFiveGibibytesIsANewMultipartUpload) {
    struct Case {
        std::uint64_t size;
        const char *refused;  // the request kind refused once
        std::size_t inits;
        std::size_t puts;
        int partsDone;  // every part sent is accepted
    };
    const Case cases[] = {
        {5 * GiB, "init", 1, 1, 0},
        {5 * GiB + 1, "init", 2, 0, 5121},
        {5 * GiB + 1, "complete", 2, 0, 2 * 5121},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.refused);
        Begin(Mode::Inline);
        auto refused = std::make_shared<bool>(false);
        std::string kind = c.refused;
        storage().SetAnswerHook([kind, refused](const Request &r) -> Reply {
            if (r.kind != kind || *refused) return kFromStore;
            *refused = true;
            return Answer(503, "<Error><Code>ServiceUnavailable</Code></Error>");
        });
        std::string path = MakeFile("big.bin", c.size);
        ASSERT_EQ(Upload(path, "big.bin"), 0);

        std::vector<Request> inits = storage().Requests("init");
        EXPECT_EQ(inits.size(), c.inits);
        EXPECT_EQ(storage().Requests("put").size(), c.puts);
        EXPECT_EQ(storage().Requests("part").size(), static_cast<std::size_t>(c.partsDone));
        ASSERT_FALSE(HostLog::Events().empty());
        EXPECT_EQ(HostLog::Events().back(), Call(c.partsDone, 5120, 0));
    }
}

// A sparse file of `size` bytes in /dev/shm (tmpfs takes sizes that disk
// file systems refuse); removed with the object.
class ShmFile {
public:
    explicit ShmFile(std::uint64_t size) {
        char pattern[] = "/dev/shm/ossbridge-huge-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0) return;
        path_ = pattern;
        made_ = ftruncate(fd, static_cast<off_t>(size)) == 0;
        close(fd);
    }
    ~ShmFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    ShmFile(const ShmFile &) = delete;
    ShmFile &operator=(const ShmFile &) = delete;
    bool made() const { return made_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

TEST_F(LargeFiles, FileAboveTenThousandPartsOfFiveGibibytesFailsBeforeAnythingIsSent) {
    const std::uint64_t size = 10000 * 5 * GiB + 1;
    ShmFile huge(size);
    if (!huge.made()) GTEST_SKIP() << "no file system here takes a sparse file of " << size;
    ASSERT_EQ(Upload(huge.path(), "huge.bin"), 0);
    EXPECT_EQ(HostLog::Events(),
              (std::vector<HostEvent>{Call(0, 0, 10), Call(0, static_cast<int>(size / MiB), 3)}));
    for (const Request &r : storage().Requests()) {
        EXPECT_EQ(r.kind, "list") << "only the existence check goes out";
    }
    EXPECT_EQ(Upload(huge.path(), "huge.bin"), 0) << "the final code cleared the flag";
}

}  // namespace
}  // namespace upload_test
