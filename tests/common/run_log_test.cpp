#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/run_log.h"
#include "support/scratch_folder.h"

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t {};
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

TEST_F(RunLogTest, FirstWriteCreatesLaterWritesAppendInGbk) {
    ASSERT_EQ(WriteRunLogTo(path_, L"X", At(2013, 5, 7, 9, 5, 3)), 1);
    ASSERT_EQ(WriteRunLogTo(path_, L"\u4e2d\u0e01", At(2013, 5, 7, 9, 5, 4)), 1);
    EXPECT_EQ(ReadAll(path_),
              "2013.5.7 9:5:3...X,123 \r\n"
              "2013.5.7 9:5:4...\xD6\xD0?,123 \r\n");
}

TEST_F(RunLogTest, UnwritableTargetReturnsZero) {
    // A folder where the file should be cannot be created or opened.
    ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
    EXPECT_EQ(WriteRunLogTo(path_, L"X", At(2013, 5, 7, 9, 5, 3)), 0);
    rmdir(path_.c_str());
    EXPECT_EQ(WriteRunLogTo(dir_ + "/missing/dovRun.log", L"X", At(2013, 5, 7, 9, 5, 3)), 0);
}

}  // namespace
