#pragma once

// Upload tests drive the exports: log in, put a scripted storage client in
// place, and record what the host's upload callback hears.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/upload/scripted_storage.h"

namespace upload_test {

struct HostCall {
    int user1;
    int user2;
    int partsDone;
    int sizeMiB;
    int code;
    bool operator==(const HostCall &o) const {
        return user1 == o.user1 && user2 == o.user2 && partsDone == o.partsDone &&
               sizeMiB == o.sizeMiB && code == o.code;
    }
};
std::ostream &operator<<(std::ostream &out, const HostCall &call);

// What the host's upload callback was called with, in order.
class HostLog {
public:
    static HostLog &Get();
    void Add(const HostCall &call);
    std::vector<HostCall> Calls() const;
    std::vector<int> Codes() const;
    void Clear();
    // Waits until `count` calls have arrived (a guard against a hung flow,
    // not a measure of speed).
    bool WaitFor(std::size_t count);
    // Waits until a call with this code has arrived.
    bool WaitForCode(int code);

private:
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<HostCall> calls_;
};

// The host's callback: records into HostLog.
void RecordUpload(int user1, int user2, int partsDone, int sizeMiB, int code);

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(Script::Mode::Inline); }
    void TearDown() override;
    // Logs in again with a script of this mode.
    void Begin(Script::Mode mode);

    // A file of `size` bytes (sparse: its bytes are not read here).
    std::string MakeFile(const std::string &relative, std::uint64_t size);
    std::string MakeFolder(const std::string &relative);
    int Upload(const std::string &localPath, const std::string &name,
               const std::string &prefix = "docs/");

    std::string dir_;
    std::shared_ptr<Script> script_;
    std::shared_ptr<ScriptedSdk> sdk_;
};

constexpr int kUser1 = 7;
constexpr int kUser2 = 8;
inline HostCall Call(int partsDone, int sizeMiB, int code) {
    return {kUser1, kUser2, partsDone, sizeMiB, code};
}

}  // namespace upload_test
