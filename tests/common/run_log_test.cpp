#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/run_log.h"
#include "support/scratch_folder.h"

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateRunLogLock();
        path_ = scratch_.Path(kRunLogName);
    }
    testsupport::ScratchFolder scratch_;
    const std::string dir_ = scratch_.path();
    std::string path_;
};

TEST(RunLogLine, HasNoLeadingZerosAndEndsWithTheTag) {
    EXPECT_EQ(FormatRunLogLine(L"X", At(2013, 5, 7, 9, 5, 3)), L"2013.5.7 9:5:3...X,123 \r\n");
    EXPECT_EQ(FormatRunLogLine(L"", At(2026, 12, 23, 23, 59, 59)),
              L"2026.12.23 23:59:59...,123 \r\n");
}

// Fields hold what the host passed; a line break in one must not start a
// forged line of its own.
TEST(RunLogLine, ControlCharactersOfTheMessageAreWrittenEscaped) {
    struct Case {
        std::wstring message;
        std::wstring shown;
    } cases[] = {
        {L"UpLoadOssFile b\r\n2013.5.7 9:5:3...forged,123 ",
         L"UpLoadOssFile b\\r\\n2013.5.7 9:5:3...forged,123 "},
        {L"lone\rreturn\nfeed", L"lone\\rreturn\\nfeed"},
        {L"tab\tbell\a\x1b[2J\x7f", L"tab\\tbell\\x07\\x1b[2J\\x7f"},
        // Backslashes stay as they are: they separate Windows path parts.
        {L"C:\\data\\rates.txt", L"C:\\data\\rates.txt"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FormatRunLogLine(c.message, At(2013, 5, 7, 9, 5, 3)),
                  L"2013.5.7 9:5:3..." + c.shown + L",123 \r\n");
    }
}

TEST_F(RunLogTest, FirstWriteCreatesLaterWritesAppendInGbk) {
    ASSERT_EQ(WriteRunLogTo(path_, L"X", At(2013, 5, 7, 9, 5, 3)), 1);
    ASSERT_EQ(WriteRunLogTo(path_, L"\u4e2d\u0e01", At(2013, 5, 7, 9, 5, 4)), 1);
    EXPECT_EQ(ReadAll(path_),
              "2013.5.7 9:5:3...X,123 \r\n"
              "2013.5.7 9:5:4...\xD6\xD0?,123 \r\n");
}

TEST_F(RunLogTest, UnwritableTargetReturnsZero) {
    // A folder where the file should be cannot be created or opened.
    ASSERT_TRUE(std::filesystem::create_directory(path_));
    EXPECT_EQ(WriteRunLogTo(path_, L"X", At(2013, 5, 7, 9, 5, 3)), 0);
    std::filesystem::remove(path_);
    EXPECT_EQ(WriteRunLogTo(dir_ + "/missing/dovRun.log", L"X", At(2013, 5, 7, 9, 5, 3)), 0);
}

#ifndef _WIN32
// The log is opened only as the regular file of its own name: a link there
// (even a dangling one) or a FIFO gives no line, nothing written elsewhere
// and no wait. (Made with POSIX calls; the Windows side of the link check
// is in tests/platform/file_access_test.cpp.)
TEST_F(RunLogTest, NoLineThroughALinkOrIntoAFifo) {
    const std::string other = dir_ + "/other.txt";
    struct Case {
        const char *name;
        std::function<void()> make;
        const char *otherAfter;  // what other.txt holds afterwards; null: it does not exist
    } cases[] = {
        {"link to a file",
         [&] {
             std::ofstream(other, std::ios::binary) << "kept";
             ASSERT_EQ(symlink(other.c_str(), path_.c_str()), 0);
         },
         "kept"},
        {"dangling link", [&] { ASSERT_EQ(symlink(other.c_str(), path_.c_str()), 0); }, nullptr},
        {"fifo", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0); }, nullptr},
    };
    for (const Case &c : cases) {
        unlink(path_.c_str());
        unlink(other.c_str());
        c.make();
        EXPECT_EQ(WriteRunLogTo(path_, L"X", At(2013, 5, 7, 9, 5, 3)), 0) << c.name;
        if (c.otherAfter) {
            EXPECT_EQ(ReadAll(other), c.otherAfter) << c.name;
        } else {
            EXPECT_NE(access(other.c_str(), F_OK), 0) << c.name;
        }
    }
    unlink(path_.c_str());
    unlink(other.c_str());
}
#endif

}  // namespace
