// The part level of the upload transfer engine: one multipart upload of a
// file, its part slots, part retries and the stop between parts.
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

bool PartPending(const UPTASK &part) { return !part.finished && part.retries <= kPartRetryLimit; }

// True while path still names the file `file` was read from.
bool StillTheFile(const std::string &path, const platform::FileIdentity &file) {
    std::optional<platform::FileIdentity> now = platform::RegularFileIdentity(NativePath(path));
    return now && *now == file;
}

}  // namespace

void COssSdk::upPartFile(const std::string &bucket, const std::string &key,
                         const std::string &localPath, int partWorkers, ResultCallback handler) {
    RunStep([&] {
        stopUpload_.store(false);
        auto flow = std::make_shared<PartFlow>();
        flow->bucket = bucket;
        flow->key = key;
        flow->localPath = localPath;
        flow->partWorkers = partWorkers;
        flow->outcome = std::move(handler);
        std::shared_ptr<COssSdk> self = Self();
        DeferRequest([self, flow] {
            self->InitiateMultipartUpload(
                flow->bucket, flow->key,
                [self, flow](int code, const std::string &message, void *data) {
                    self->RecvInitMultipart(code, message, data, flow);
                });
        });
    });
}

void COssSdk::RecvInitMultipart(int code, const std::string &message, void *,
                                const std::shared_ptr<PartFlow> &flow) {
    RunStep([&] {
        if (!flow) return;
        const ResultCallback &outcome = flow->outcome;
        // Parts sent under a refused upload id would all fail: count the
        // refusal as one failed attempt of the file instead.
        if (!IsSuccessStatus(code) || message.empty()) {
            outcome(IsSuccessStatus(code) ? kNoResponse : code, message, nullptr);
            return;
        }
        std::optional<platform::FileIdentity> file =
            platform::RegularFileIdentity(NativePath(flow->localPath));
        // A file grown past what the service stores fails this attempt; the
        // next finds it too large and gives it up.
        std::optional<PartLayout> layout = file ? LayOutParts(file->size) : std::nullopt;
        if (!file || file->size == 0 || !layout) {
            outcome(kNoResponse, flow->localPath, nullptr);
            return;
        }
        flow->file = *file;
        const std::uint64_t size = file->size;
        for (std::uint64_t offset = 0; offset < size; offset += layout->partLength) {
            auto part = std::make_unique<UPTASK>();
            part->bucket = flow->bucket;
            part->key = flow->key;
            part->localPath = flow->localPath;
            part->uploadId = message;
            part->index = static_cast<int>(flow->parts.Count());
            part->offset = offset;
            part->length = std::min(layout->partLength, size - offset);
            flow->parts.Append(std::move(part));
        }
        flow->slots = static_cast<int>(std::min<std::size_t>(
            static_cast<std::size_t>(std::max(flow->partWorkers, 1)), flow->parts.Count()));
        std::vector<std::shared_ptr<COssApi>> workers;
        for (int i = 0; i < flow->slots; ++i) workers.push_back(MakeWorker());
        for (std::size_t k = 0; k < flow->parts.Count(); ++k) {
            flow->parts.At(k).client = workers[k % workers.size()];
        }
        for (int slot = 0; slot < flow->slots; ++slot) {
            SendPart(flow, flow->parts.At(static_cast<std::size_t>(slot)));
        }
        outcome(kNoticeProgress,
                kTextMultipart + flow->localPath + kTextPartSlots + std::to_string(flow->slots) +
                    kTextPartCount + std::to_string(flow->parts.Count()),
                nullptr);
    });
}

void COssSdk::SendPart(const std::shared_ptr<PartFlow> &flow, UPTASK &part) {
    std::shared_ptr<COssSdk> self = Self();
    int index = part.index;
    ResultCallback done = [self, flow, index](int code, const std::string &message, void *data) {
        self->RecvPartResult(code, message, data, flow, index);
    };
    if (!part.client) part.client = MakeWorker();
    ++flow->inFlight;
    DeferRequest([client = part.client, bucket = part.bucket, key = part.key, path = part.localPath,
                  uploadId = part.uploadId, index, offset = part.offset, length = part.length,
                  file = flow->file, done] {
        // Looked at again right before the part is read: a file renamed over
        // the path since the step ran is not read as a part of this one.
        if (!StillTheFile(path, file)) return done(kNoResponse, "", nullptr);
        client->UploadPart(bucket, key, path, uploadId, index, offset, length, done);
    });
}

void COssSdk::RecvPartResult(int code, const std::string &message, void *,
                             const std::shared_ptr<PartFlow> &flow, int partIndex) {
    RunStep([&] {
        if (!flow) return;
        TaskList &parts = flow->parts;
        if (partIndex < 0 || static_cast<std::size_t>(partIndex) >= parts.Count()) return;
        const ResultCallback &outcome = flow->outcome;
        if (flow->inFlight > 0) --flow->inFlight;
        UPTASK &part = parts.At(static_cast<std::size_t>(partIndex));
        std::string label = part.localPath + kTextPart + std::to_string(partIndex);
        if (code == kPartStoredStatus) {
            part.finished = true;
            part.etag = message;
            outcome(kNoticePartDone, label + kTextPartDone, nullptr);
        } else {
            ++part.retries;
            outcome(kNoticeProgress, label + kTextPartFailed, nullptr);
        }

        const std::size_t first = static_cast<std::size_t>(partIndex % flow->slots);
        const std::size_t step = static_cast<std::size_t>(flow->slots);
        bool pending = false;
        for (std::size_t k = first; k < parts.Count(); k += step) {
            UPTASK &next = parts.At(k);
            if (!PartPending(next)) continue;
            pending = true;
            // Once held back by a stop, the flow sends nothing more, even
            // when a later multipart upload clears the flag.
            if (stopUpload_.load() || flow->stopped) {
                flow->stopped = true;
                outcome(kNoticeStopped, kTextStopped, nullptr);
                ++next.retries;
                continue;
            }
            if (flow->changed || !StillTheFile(flow->localPath, flow->file)) {
                flow->changed = true;
                break;
            }
            SendPart(flow, next);
            break;
        }
        if (!pending) {
            for (std::size_t k = first; k < parts.Count(); k += step) parts.At(k).client.reset();
        }
        if (flow->stopped) {
            // A stopped flow never completes: free its parts and worker
            // clients as soon as none of its requests is out.
            if (flow->inFlight == 0) parts.Clear();
            return;
        }
        if (flow->changed) {
            // The file fails as an unreadable one does, and is sent again whole.
            if (flow->inFlight == 0) {
                parts.Clear();
                outcome(kNoResponse, flow->localPath, nullptr);
            }
            return;
        }
        if (pending) return;
        std::vector<std::string> etags;
        for (std::size_t k = 0; k < parts.Count(); ++k) {
            if (PartPending(parts.At(k))) return;
            etags.push_back(parts.At(k).etag);
        }
        // The last look before the parts become the object.
        if (!StillTheFile(flow->localPath, flow->file)) {
            flow->changed = true;
            parts.Clear();
            outcome(kNoResponse, flow->localPath, nullptr);
            return;
        }
        // Sent even when a part was abandoned: the service refuses it and
        // the file is sent again as a whole.
        std::shared_ptr<COssSdk> self = Self();
        DeferRequest([self, bucket = flow->bucket, key = flow->key, path = flow->localPath,
                      file = flow->file, uploadId = part.uploadId, etags = std::move(etags),
                      outcome] {
            // And again right before it goes: work queued before it (a host
            // call among it) may have written the file since.
            if (!StillTheFile(path, file)) return outcome(kNoResponse, path, nullptr);
            self->CompleteMultipartUpload(bucket, key, uploadId, etags, outcome);
        });
        parts.Clear();
    });
}
