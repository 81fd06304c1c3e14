// Local files that change under an upload or misstate their size, uploaded
// through the exports to the local service: what is stored is always the
// bytes of one file, whole, or nothing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "ossbridge.h"
#include "support/logged_in_test.h"

namespace {

constexpr std::size_t kMiB = 1048576;
const char kBucket[] = "files";

std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * seed + i / 4093) & 0xff);
    return bytes;
}

// The host's side of one upload: the last code, and a replacement of the
// local file made once, from the callback of the first stored part.
struct Host {
    std::mutex lock;
    std::condition_variable ended;
    int finalCode = -1;
    std::string path;  // replaced by `replacement` when set
    std::string replacement;
    bool replaced = false;
} g_host;

void OSSBRIDGE_CALL OnUpload(int, int, int partsDone, int, int code) {
    std::lock_guard<std::mutex> hold(g_host.lock);
    if (code == OSS_UPLOAD_PROGRESS && partsDone >= 1 && !g_host.replacement.empty() &&
        !g_host.replaced) {
        // As an editor saves: a new file renamed over the old name.
        std::string fresh = g_host.path + ".new";
        std::ofstream(fresh, std::ios::binary) << g_host.replacement;
        g_host.replaced = std::rename(fresh.c_str(), g_host.path.c_str()) == 0;
    }
    if (code == OSS_UPLOAD_STORED || code == OSS_UPLOAD_FAILED || code == OSS_UPLOAD_EXISTS ||
        code == OSS_UPLOAD_STOPPED) {
        g_host.finalCode = code;
        g_host.ended.notify_all();
    }
}

class LocalFilesE2E : public ossbridge_e2e::LoggedInTest {
protected:
    void SetUp() override {
        LoggedInTest::SetUp();
        if (HasFatalFailure()) return;
        std::lock_guard<std::mutex> hold(g_host.lock);
        g_host.finalCode = -1;
        g_host.path.clear();
        g_host.replacement.clear();
        g_host.replaced = false;
    }

    // The final code of an upload of path as docs/name.
    int Upload(const std::string &path, const std::string &name) {
        EXPECT_EQ(UpLoadOssFile(kBucket, "docs/", path.c_str(), name.c_str(), 0, 0, &OnUpload), 0);
        std::unique_lock<std::mutex> hold(g_host.lock);
        // A bound against a hang only.
        g_host.ended.wait_for(hold, std::chrono::seconds(120),
                              [] { return g_host.finalCode != -1; });
        return g_host.finalCode;
    }
};

// Each part used to reopen the path: after a rename-replace the object held
// the old file's first parts and the new file's last ones, reported as 0.
TEST_F(LocalFilesE2E, FileReplacedDuringAMultipartUploadIsStoredFromOneFile) {
    const std::string after = Pattern(5 * kMiB + 300, 13);
    const std::string path = scratch().Write("film.bin", Pattern(5 * kMiB + 100, 7));
    {
        std::lock_guard<std::mutex> hold(g_host.lock);
        g_host.path = path;
        g_host.replacement = after;
    }
    EXPECT_EQ(Upload(path, "film.bin"), OSS_UPLOAD_STORED);
    {
        std::lock_guard<std::mutex> hold(g_host.lock);
        EXPECT_TRUE(g_host.replaced);
    }
    auto stored = service().GetObject(kBucket, "docs/film.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == after) << "stored " << stored->size() << " bytes, neither file whole";
}

// Files under /proc give a size of 0 and hold text: they were stored empty.
TEST_F(LocalFilesE2E, FileHoldingMoreThanItsSizeIsNotStoredCut) {
    EXPECT_EQ(Upload("/proc/self/status", "status.txt"), OSS_UPLOAD_FAILED);
    EXPECT_FALSE(service().GetObject(kBucket, "docs/status.txt").has_value());
}

}  // namespace
