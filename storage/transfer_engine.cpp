// The file level of the upload transfer engine: slots, whole-file retries
// and the end of a flow.
#include <algorithm>
#include <optional>
#include <vector>

#include "common/local_paths.h"
#include "platform/file.h"
#include "rest/service_constants.h"
#include "storage/engine_step.h"
#include "storage/upload_constants.h"

namespace {

bool Pending(const UPTASK &task) { return !task.finished && task.retries <= kFileRetryLimit; }

}  // namespace

std::shared_ptr<COssSdk> COssSdk::Self() {
    return std::static_pointer_cast<COssSdk>(shared_from_this());
}

void COssSdk::RunDeferred() {
    if (engine_detail::stepDepth == 0) deferred_.Drain();
}

void COssSdk::Notify(const ResultCallback &callback, int code, const std::string &message) {
    if (!callback) return;
    Defer([callback, code, message] { callback(code, message, nullptr); });
}

ResultCallback COssSdk::FileHandler(int index, int slot, int n,
                                    const std::shared_ptr<TaskList> &tasks,
                                    const ResultCallback &callback) {
    std::shared_ptr<COssSdk> self = Self();
    return [self, index, slot, n, tasks, callback](int code, const std::string &message,
                                                   void *data) {
        self->RecvTaskResult(code, message, data, index, slot, n, tasks, callback);
    };
}

void COssSdk::upTaskList(std::shared_ptr<TaskList> tasks, int n, ResultCallback callback) {
    RunStep([&] {
        if (!tasks || tasks->Count() == 0 || n <= 0) return;
        n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), tasks->Count()));
        std::vector<std::shared_ptr<COssApi>> workers;
        for (int i = 0; i < n; ++i) workers.push_back(MakeWorker());
        for (std::size_t k = 0; k < tasks->Count(); ++k) tasks->At(k).client = workers[k % n];
        for (int slot = 0; slot < n; ++slot) StartSlot(slot, n, tasks, callback);
    });
}

void COssSdk::StartSlot(int slot, int n, const std::shared_ptr<TaskList> &tasks,
                        const ResultCallback &callback) {
    UPTASK &task = tasks->At(static_cast<std::size_t>(slot));
    std::optional<std::uint64_t> size = platform::RegularFileSize(NativePath(task.localPath));
    if (!size) {
        // Nothing to send: one failed attempt, then the slot goes on.
        CountFileFailure(task, callback);
        AdvanceSlot(slot, n, tasks, callback);
        return;
    }
    ResultCallback handler = FileHandler(task.index, slot, n, tasks, callback);
    if (*size > kPartSize) {
        upPartFile(task.bucket, task.key, task.localPath, kPartWorkers, handler);
        return;
    }
    Notify(callback, kNoticeProgress, kTextSlot + std::to_string(slot) + kTextUploading + task.key);
    SendFile(task, handler);
}

void COssSdk::SendFile(UPTASK &task, const ResultCallback &handler) {
    if (!task.client) task.client = MakeWorker();
    std::shared_ptr<COssApi> client = task.client;
    Defer([client, bucket = task.bucket, path = task.localPath, key = task.key, handler] {
        client->PutObject(bucket, path, key, handler);
    });
}

void COssSdk::RecvTaskResult(int code, const std::string &message, void *, int index, int slot,
                             int n, std::shared_ptr<TaskList> tasks, ResultCallback callback) {
    RunStep([&] {
        // Notices of a multipart upload pass on unchanged.
        if (code == kNoticeProgress || code == kNoticePartDone || code == kNoticeStopped) {
            Notify(callback, code, message);
            return;
        }
        if (!tasks || index < 0 || static_cast<std::size_t>(index) >= tasks->Count()) return;
        UPTASK &task = tasks->At(static_cast<std::size_t>(index));
        if (IsSuccessStatus(code)) {
            task.finished = true;
            task.etag = message;
            Notify(callback, code, task.localPath);
        } else {
            CountFileFailure(task, callback);
        }
        AdvanceSlot(slot, n, tasks, callback);
    });
}

void COssSdk::CountFileFailure(UPTASK &task, const ResultCallback &callback) {
    ++task.retries;
    if (task.retries > kFileRetryLimit) {
        Notify(callback, kNoticeAbandoned, kTextFile + task.localPath + kTextGaveUp);
    }
}

void COssSdk::AdvanceSlot(int slot, int n, const std::shared_ptr<TaskList> &tasks,
                          const ResultCallback &callback) {
    // The slot's lowest pending record goes next, so a failed file is sent
    // again before the slot moves on. Later files and retries go whole.
    for (;;) {
        UPTASK *next = nullptr;
        for (std::size_t k = static_cast<std::size_t>(slot); k < tasks->Count() && !next; k += n) {
            if (Pending(tasks->At(k))) next = &tasks->At(k);
        }
        if (!next) break;
        if (!platform::RegularFileSize(NativePath(next->localPath))) {
            CountFileFailure(*next, callback);
            continue;
        }
        SendFile(*next, FileHandler(next->index, slot, n, tasks, callback));
        Notify(callback, kNoticeProgress,
               kTextSlot + std::to_string(slot) + kTextUploading + next->key);
        return;
    }
    // The slot is done: its worker client goes once its exchanges let go.
    for (std::size_t k = static_cast<std::size_t>(slot); k < tasks->Count(); k += n) {
        tasks->At(k).client.reset();
    }
    for (std::size_t k = 0; k < tasks->Count(); ++k) {
        if (Pending(tasks->At(k))) return;  // other slots are still working
    }
    Notify(callback, kNoticeAllDone, kAllDoneMessage);
    tasks->Clear();
}
