#include "http/file_body.h"

#include <cstdio>
#include <fstream>
#include <optional>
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
        std::int64_t expectedCount;  // -1: the range does not fit the file
    } cases[] = {{0, 0, 1000}, {0, 10, 10},   {990, 0, 10}, {990, 10, 10},
                 {1000, 0, 0}, {991, 10, -1}, {1001, 0, -1}};
    std::optional<FileRange> file = FileRange::Open(path_);
    ASSERT_TRUE(file.has_value());
    for (const Case &c : cases) {
        FileRange range = file->Part(c.offset, c.length);
        bool fits = range.Measure();
        ASSERT_EQ(fits, c.expectedCount >= 0) << c.offset << "+" << c.length;
        if (!fits) continue;
        ASSERT_EQ(range.Length(), static_cast<std::uint64_t>(c.expectedCount));
        std::string bytes(range.Length(), '\0');
        ASSERT_TRUE(range.Read(0, &bytes[0], bytes.size()));
        EXPECT_EQ(bytes, content_.substr(c.offset, bytes.size()));
        char beyond;
        EXPECT_FALSE(range.Read(range.Length(), &beyond, 1)) << "nothing past the range";
    }
}

TEST_F(FileBodyTest, DigestCoversOnlyTheRange) {
    std::optional<FileRange> file = FileRange::Open(path_);
    ASSERT_TRUE(file.has_value());
    FileRange range = file->Part(100, 300);
    ASSERT_TRUE(range.Measure());
    EXPECT_EQ(range.Length(), 300u);
    EXPECT_EQ(range.DigestBase64(), Md5Base64(content_.data() + 100, 300));
}

TEST_F(FileBodyTest, FileThatShrankAfterMeasuringFailsToRead) {
    std::optional<FileRange> file = FileRange::Open(path_);
    ASSERT_TRUE(file.has_value());
    FileRange range = file->Part(0, 0);
    ASSERT_TRUE(range.Measure());
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "short";
    char block[1000];
    EXPECT_FALSE(range.Read(0, block, sizeof block));
    EXPECT_EQ(range.DigestBase64(), "");
}

// A body that runs to the end of the file is the file's bytes: a file that
// holds more than its size says (files under /proc say 0) or grew after it
// was measured is refused, not sent cut.
TEST_F(FileBodyTest, FileWithMoreBytesThanItsSizeIsRefused) {
    std::optional<FileRange> proc = FileRange::Open("/proc/self/status");
    ASSERT_TRUE(proc.has_value());
    EXPECT_FALSE(proc->Part(0, 0).Measure());

    std::optional<FileRange> file = FileRange::Open(path_);
    ASSERT_TRUE(file.has_value());
    FileRange range = file->Part(0, 0);
    ASSERT_TRUE(range.Measure());
    std::ofstream(path_, std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(range.DigestBase64(), "");
    // An explicit range is a part: the file goes on after it.
    FileRange part = file->Part(0, 10);
    ASSERT_TRUE(part.Measure());
    EXPECT_EQ(part.DigestBase64(), Md5Base64(content_.data(), 10));
}

// Regression: a file that could not be read used to travel as its own name,
// storing the path text as the object. Only a regular file that opens gives
// a range, and nothing that is no file is ever opened or waited for.
TEST_F(FileBodyTest, OnlyARegularFileThatOpensGivesARange) {
    EXPECT_TRUE(FileRange::Open(path_).has_value());
    EXPECT_FALSE(FileRange::Open(path_ + ".missing").has_value());
    EXPECT_FALSE(FileRange::Open("/tmp").has_value());
    EXPECT_FALSE(FileRange::Open("").has_value());
    // Neither a FIFO without a writer nor a device is opened, and neither waits.
    std::string fifo = path_ + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(FileRange::Open(fifo).has_value());
    std::remove(fifo.c_str());
    EXPECT_FALSE(FileRange::Open("/dev/zero").has_value());
    EXPECT_FALSE(FileRange().Measure()) << "a range of no file";
}

// The parts of one upload share one open handle: a part made from the
// opened file reads the file as it was opened, even once the path names
// another file, and the handle stays open while any copy holds it.
TEST_F(FileBodyTest, PartsShareTheHandleOpenedOnce) {
    std::optional<FileRange> file = FileRange::Open(path_);
    ASSERT_TRUE(file.has_value());
    std::optional<platform::FileIdentity> opened = file->Identity();
    ASSERT_TRUE(opened.has_value());
    const std::string fresh = path_ + ".fresh";
    std::ofstream(fresh, std::ios::binary) << std::string(1000, 'z');
    ASSERT_EQ(std::rename(fresh.c_str(), path_.c_str()), 0);

    FileRange part = file->Part(10, 5);
    file.reset();
    ASSERT_TRUE(part.Measure());
    char bytes[5];
    ASSERT_TRUE(part.Read(0, bytes, sizeof bytes));
    EXPECT_EQ(std::string(bytes, sizeof bytes), content_.substr(10, 5));
    std::optional<platform::FileIdentity> held = part.Identity();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->inode, opened->inode) << "the file opened, not the one at the path now";
    EXPECT_EQ(part.path(), path_);
    EXPECT_EQ(part.offset(), 10u);
    EXPECT_EQ(part.requestedLength(), 5u);
}

}  // namespace
