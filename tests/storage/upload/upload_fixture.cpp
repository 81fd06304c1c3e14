#include "storage/upload/upload_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "exports/login_registry.h"
#include "ossbridge.h"
#include "storage/oss_file_opr.h"

namespace upload_test {

std::ostream &operator<<(std::ostream &out, const HostCall &c) {
    return out << "{" << c.user1 << "," << c.user2 << ", parts " << c.partsDone << ", MiB "
               << c.sizeMiB << ", code " << c.code << "}";
}

HostLog &HostLog::Get() {
    static HostLog log;
    return log;
}

void HostLog::Add(const HostCall &call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
    arrived_.notify_all();
}

std::vector<HostCall> HostLog::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<int> HostLog::Codes() const {
    std::vector<int> codes;
    for (const HostCall &c : Calls()) codes.push_back(c.code);
    return codes;
}

void HostLog::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}

bool HostLog::WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return arrived_.wait_for(hold, std::chrono::seconds(120),
                             [&] { return calls_.size() >= count; });
}

bool HostLog::WaitForCode(int code) {
    std::unique_lock<std::mutex> hold(lock_);
    return arrived_.wait_for(hold, std::chrono::seconds(120), [&] {
        for (const HostCall &c : calls_) {
            if (c.code == code) return true;
        }
        return false;
    });
}

void RecordUpload(int user1, int user2, int partsDone, int sizeMiB, int code) {
    HostLog::Get().Add({user1, user2, partsDone, sizeMiB, code});
}

void UploadTest::Begin(Script::Mode mode) {
    if (script_) script_->Stop();
    LogOut_Oss();
    ASSERT_EQ(Login_Oss("id", "secret"), 0);
    ASSERT_EQ(ReSetOssWork(), 0);
    script_ = std::make_shared<Script>(mode);
    sdk_ = std::make_shared<ScriptedSdk>(script_);
    CurrentLogin()->UseSdk(sdk_);
    HostLog::Get().Clear();
    if (dir_.empty()) {
        char pattern[] = "/tmp/upload-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
}

void UploadTest::TearDown() {
    if (script_) script_->Stop();
    LogOut_Oss();
    sdk_.reset();
    script_.reset();
    if (!dir_.empty()) {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(dir_, ignored);
    }
}

std::string UploadTest::MakeFile(const std::string &relative, std::uint64_t size) {
    std::string path = dir_ + "/" + relative;
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    return path;
}

std::string UploadTest::MakeFolder(const std::string &relative) {
    std::string path = dir_ + "/" + relative;
    boost::filesystem::create_directories(path);
    return path;
}

int UploadTest::Upload(const std::string &localPath, const std::string &name,
                       const std::string &prefix) {
    return UpLoadOssFile("bkt", prefix.c_str(), localPath.c_str(), name.c_str(), kUser1, kUser2,
                         &RecordUpload);
}

}  // namespace upload_test
