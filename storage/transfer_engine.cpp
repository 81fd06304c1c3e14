// The file level of the upload transfer engine: slots, whole-file retries
// and the end of a flow.
#include <algorithm>
#include <optional>
#include <vector>

#include "common/local_paths.h"
#include "platform/file.h"
#include "rest/service_constants.h"
#include "storage/engine_step.h"
#include "storage/part_layout.h"
#include "storage/upload_constants.h"

namespace {

bool Pending(const UPTASK &task) { return !task.finished && task.retries <= kFileRetryLimit; }

// Past the service's limits no attempt can store the file.
bool Storable(std::uint64_t size) { return LayOutParts(size).has_value(); }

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

ResultCallback COssSdk::FileHandler(const std::shared_ptr<FileFlow> &flow, int index) {
    std::shared_ptr<COssSdk> self = Self();
    return [self, flow, index](int code, const std::string &message, void *data) {
        self->RecvTaskResult(code, message, data, flow, index);
    };
}

void COssSdk::upTaskList(std::shared_ptr<TaskList> tasks, int n, ResultCallback callback) {
    RunStep([&] {
        if (!tasks || tasks->Count() == 0 || n <= 0) return;
        auto flow = std::make_shared<FileFlow>();
        flow->tasks = std::move(tasks);
        flow->slots = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(n), flow->tasks->Count()));
        flow->notices = std::move(callback);
        std::vector<std::shared_ptr<COssApi>> workers;
        for (int i = 0; i < flow->slots; ++i) workers.push_back(MakeWorker());
        TaskList &list = *flow->tasks;
        for (std::size_t k = 0; k < list.Count(); ++k) {
            list.At(k).client = workers[k % workers.size()];
        }
        for (int slot = 0; slot < flow->slots; ++slot) StartSlot(flow, slot);
    });
}

void COssSdk::StartSlot(const std::shared_ptr<FileFlow> &flow, int slot) {
    UPTASK &task = flow->tasks->At(static_cast<std::size_t>(slot));
    std::optional<std::uint64_t> size = platform::RegularFileSize(NativePath(task.localPath));
    if (!size || !Storable(*size)) {
        // Nothing to send: one failed attempt (the last, for a file too
        // large to store), then the slot goes on.
        if (size) task.retries = kFileRetryLimit;
        CountFileFailure(task, flow->notices);
        AdvanceSlot(flow, slot);
        return;
    }
    ResultCallback handler = FileHandler(flow, slot);
    if (*size > kPartSize) {
        upPartFile(task.bucket, task.key, task.localPath, kPartWorkers, handler);
        return;
    }
    Notify(flow->notices, kNoticeProgress,
           kTextSlot + std::to_string(slot) + kTextUploading + task.key);
    SendFile(task, handler);
}

void COssSdk::SendFile(UPTASK &task, const ResultCallback &handler) {
    if (!task.client) task.client = MakeWorker();
    std::shared_ptr<COssApi> client = task.client;
    DeferRequest([client, bucket = task.bucket, path = task.localPath, key = task.key, handler] {
        client->PutObject(bucket, path, key, handler);
    });
}

void COssSdk::RecvTaskResult(int code, const std::string &message, void *,
                             const std::shared_ptr<FileFlow> &flow, int index) {
    RunStep([&] {
        if (!flow) return;
        // Notices of a multipart upload pass on unchanged.
        if (code == kNoticeProgress || code == kNoticePartDone || code == kNoticeStopped) {
            Notify(flow->notices, code, message);
            return;
        }
        TaskList &list = *flow->tasks;
        if (index < 0 || static_cast<std::size_t>(index) >= list.Count()) return;
        UPTASK &task = list.At(static_cast<std::size_t>(index));
        if (IsSuccessStatus(code)) {
            task.finished = true;
            task.etag = message;
            Notify(flow->notices, code, task.localPath);
        } else {
            CountFileFailure(task, flow->notices);
        }
        AdvanceSlot(flow, index % flow->slots);
    });
}

void COssSdk::CountFileFailure(UPTASK &task, const ResultCallback &notices) {
    ++task.retries;
    if (task.retries > kFileRetryLimit) {
        Notify(notices, kNoticeAbandoned, kTextFile + task.localPath + kTextGaveUp);
    }
}

void COssSdk::AdvanceSlot(const std::shared_ptr<FileFlow> &flow, int slot) {
    TaskList &list = *flow->tasks;
    const std::size_t first = static_cast<std::size_t>(slot);
    const std::size_t step = static_cast<std::size_t>(flow->slots);
    // The slot's lowest pending record goes next, so a failed file is sent
    // again before the slot moves on. Later files and retries go whole
    // where the service takes them whole.
    for (;;) {
        std::size_t next = list.Count();
        for (std::size_t k = first; k < list.Count() && next == list.Count(); k += step) {
            if (Pending(list.At(k))) next = k;
        }
        if (next == list.Count()) break;
        UPTASK &task = list.At(next);
        std::optional<std::uint64_t> size = platform::RegularFileSize(NativePath(task.localPath));
        if (!size || !Storable(*size)) {
            // As in StartSlot: a file too large to store fails for good.
            if (size) task.retries = kFileRetryLimit;
            CountFileFailure(task, flow->notices);
            continue;
        }
        // The service refuses one PutObject of more than 5 GiB: such a file
        // goes in parts, each attempt a new multipart upload.
        if (*size > kMaxPutObjectSize) {
            upPartFile(task.bucket, task.key, task.localPath, kPartWorkers,
                       FileHandler(flow, static_cast<int>(next)));
            return;
        }
        SendFile(task, FileHandler(flow, static_cast<int>(next)));
        Notify(flow->notices, kNoticeProgress,
               kTextSlot + std::to_string(slot) + kTextUploading + task.key);
        return;
    }
    // The slot is done: its worker client goes once its exchanges let go.
    for (std::size_t k = first; k < list.Count(); k += step) list.At(k).client.reset();
    for (std::size_t k = 0; k < list.Count(); ++k) {
        if (Pending(list.At(k))) return;  // other slots are still working
    }
    Notify(flow->notices, kNoticeAllDone, kAllDoneMessage);
    list.Clear();
}
