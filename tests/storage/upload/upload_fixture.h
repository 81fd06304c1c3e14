#pragma once

// Upload tests drive the exports: logged in with the scripted storage in
// place of the real client (support/scripted_session.h), with the host's
// upload callback recording into the host log.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/host_log.h"
#include "support/scratch_folder.h"
#include "support/scripted_session.h"

namespace upload_test {

using testsupport::HostEvent;
using testsupport::HostLog;
using testsupport::ScriptedStorage;
using testsupport::StorageAnswer;
using Request = testsupport::StorageRequest;

// What an answer hook returns: an answer in place of the store's, or
// kFromStore to let the store answer.
using Reply = std::optional<StorageAnswer>;
constexpr std::nullopt_t kFromStore = std::nullopt;
inline Reply Answer(int code, std::string message) {
    return StorageAnswer{code, std::move(message), std::nullopt};
}

class UploadTest : public ::testing::Test {
protected:
    // Inline: answers at once; Hold: every request waits until released
    // (ReleaseHeld answers on the calling thread); Threads: answers on four
    // threads of the storage.
    enum class Mode { Inline, Hold, Threads };

    void SetUp() override { Begin(Mode::Inline); }
    void TearDown() override { session_.End(); }
    // Logs in again with a new storage answering this way.
    void Begin(Mode mode);

    ScriptedStorage &storage() { return session_.storage(); }
    // A file of `size` bytes (sparse: its bytes are not read here).
    std::string MakeFile(const std::string &relative, std::uint64_t size) {
        return scratch_.Sized(relative, size);
    }
    std::string MakeFolder(const std::string &relative) { return scratch_.MakeFolder(relative); }
    int Upload(const std::string &localPath, const std::string &name,
               const std::string &prefix = "docs/");

    testsupport::ScratchFolder scratch_;
    const std::string dir_ = scratch_.path();
    testsupport::ScriptedSession session_;
    std::shared_ptr<testsupport::ScriptedSdk> sdk_;
};

constexpr int kUser1 = 7;
constexpr int kUser2 = 8;
inline HostEvent UploadCall(int user1, int user2, int partsDone, int sizeMiB, int code) {
    HostEvent event;
    event.kind = HostEvent::Kind::Upload;
    event.user1 = user1;
    event.user2 = user2;
    event.done = partsDone;
    event.size = sizeMiB;
    event.code = code;
    return event;
}
inline HostEvent Call(int partsDone, int sizeMiB, int code) {
    return UploadCall(kUser1, kUser2, partsDone, sizeMiB, code);
}

}  // namespace upload_test
