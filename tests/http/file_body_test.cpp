#include "http/file_body.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/signature.h"

namespace {

class FileBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ossbridge-file-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = pattern;
        for (int i = 0; i < 1000; ++i) content_ += static_cast<char>('A' + i % 26);
        std::ofstream(path_, std::ios::binary) << content_;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_;
    std::string content_;
};

TEST_F(FileBodyTest, RangesReadExactlyTheirBytes) {
    struct Case {
        std::uint64_t offset, length;
        std::int64_t expectedCount;
    } cases[] = {{0, 0, 1000}, {0, 10, 10},   {990, 0, 10}, {990, 10, 10},
                 {1000, 0, 0}, {991, 10, -1}, {1001, 0, -1}};
    for (const Case &c : cases) {
        std::unique_ptr<char[]> buffer;
        std::int64_t count = ReadFileRange(path_, c.offset, c.length, buffer);
        ASSERT_EQ(count, c.expectedCount) << c.offset << "+" << c.length;
        if (count < 0) continue;
        EXPECT_EQ(std::string(buffer.get(), count), content_.substr(c.offset, count));
        EXPECT_EQ(buffer[count], '\0');
    }
}

TEST_F(FileBodyTest, DigestCoversOnlyTheRange) {
    FileRange range;
    ASSERT_TRUE(range.Open(path_, 100, 300));
    EXPECT_EQ(range.Length(), 300u);
    EXPECT_EQ(range.DigestBase64(), Md5Base64(content_.data() + 100, 300));
}

TEST_F(FileBodyTest, FileThatShrankAfterOpeningFailsToRead) {
    FileRange range;
    ASSERT_TRUE(range.Open(path_, 0, 0));
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "short";
    char block[1000];
    EXPECT_FALSE(range.Read(0, block, sizeof block));
    EXPECT_EQ(range.DigestBase64(), "");
}

// A body that runs to the end of the file is the file's bytes: a file that
// holds more than its size says (files under /proc say 0) or grew after it
// was measured is refused, not sent cut.
TEST_F(FileBodyTest, FileWithMoreBytesThanItsSizeIsRefused) {
    std::unique_ptr<char[]> buffer;
    EXPECT_EQ(ReadFileRange("/proc/self/status", 0, 0, buffer), -1);
    FileRange proc;
    EXPECT_FALSE(proc.Open("/proc/self/status", 0, 0));

    FileRange range;
    ASSERT_TRUE(range.Open(path_, 0, 0));
    std::ofstream(path_, std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(range.DigestBase64(), "");
    // An explicit range is a part: the file goes on after it.
    FileRange part;
    ASSERT_TRUE(part.Open(path_, 0, 10));
    EXPECT_EQ(part.DigestBase64(), Md5Base64(content_.data(), 10));
}

TEST_F(FileBodyTest, ExistsOnlyForReadableFiles) {
    EXPECT_TRUE(FileExists(path_));
    EXPECT_FALSE(FileExists(path_ + ".missing"));
    EXPECT_FALSE(FileExists("/tmp"));
    EXPECT_FALSE(FileExists(""));
    // Neither a FIFO without a writer nor a device is opened, and neither waits.
    std::string fifo = path_ + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(FileExists(fifo));
    FileRange range;
    EXPECT_FALSE(range.Open(fifo, 0, 0));
    std::remove(fifo.c_str());
    EXPECT_FALSE(FileExists("/dev/zero"));
}

}  // namespace
