// The part level of the upload transfer engine: one multipart upload of a
// file, its part slots, part retries and the stop between parts.
#include <algorithm>
#include <optional>
#include <vector>

#include "common/local_paths.h"
#include "platform/file.h"
#include "rest/service_constants.h"
#include "storage/engine_step.h"
#include "storage/upload_constants.h"

namespace {

bool PartPending(const UPTASK &part) { return !part.finished && part.retries <= kPartRetryLimit; }

}  // namespace

void COssSdk::upPartFile(const std::string &bucket, const std::string &key,
                         const std::string &localPath, int partWorkers, ResultCallback handler) {
    RunStep([&] {
        stopUpload.store(false);
        std::shared_ptr<COssSdk> self = Self();
        ResultCallback initiated = [self, bucket, key, localPath, partWorkers, handler](
                                       int code, const std::string &message, void *data) {
            self->RecvInitMultipart(code, message, data, bucket, key, localPath, partWorkers,
                                    handler);
        };
        Defer([self, bucket, key, initiated] {
            self->InitiateMultipartUpload(bucket, key, initiated);
        });
    });
}

void COssSdk::RecvInitMultipart(int code, const std::string &message, void *,
                                const std::string &bucket, const std::string &key,
                                const std::string &localPath, int partWorkers,
                                ResultCallback handler) {
    RunStep([&] {
        // Parts sent under a refused upload id would all fail: count the
        // refusal as one failed attempt of the file instead.
        if (!IsSuccessStatus(code) || message.empty()) {
            handler(IsSuccessStatus(code) ? kNoResponse : code, message, nullptr);
            return;
        }
        std::optional<std::uint64_t> fileSize = platform::RegularFileSize(NativePath(localPath));
        if (!fileSize || *fileSize == 0) {
            handler(kNoResponse, localPath, nullptr);
            return;
        }
        std::uint64_t size = *fileSize;
        auto parts = std::make_shared<TaskList>();
        for (std::uint64_t offset = 0; offset < size; offset += kPartSize) {
            auto part = std::make_unique<UPTASK>();
            part->bucket = bucket;
            part->key = key;
            part->localPath = localPath;
            part->uploadId = message;
            part->index = static_cast<int>(parts->Count());
            part->offset = offset;
            part->length = std::min(kPartSize, size - offset);
            parts->Append(std::move(part));
        }
        int m = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(std::max(partWorkers, 1)), parts->Count()));
        std::vector<std::shared_ptr<COssApi>> workers;
        for (int i = 0; i < m; ++i) workers.push_back(MakeWorker());
        for (std::size_t k = 0; k < parts->Count(); ++k) parts->At(k).client = workers[k % m];
        for (int slot = 0; slot < m; ++slot) {
            SendPart(parts->At(static_cast<std::size_t>(slot)), slot, m, parts, handler);
        }
        handler(kNoticeProgress,
                kTextMultipart + localPath + kTextPartSlots + std::to_string(m) + kTextPartCount +
                    std::to_string(parts->Count()),
                nullptr);
    });
}

void COssSdk::SendPart(UPTASK &part, int slot, int m, const std::shared_ptr<TaskList> &parts,
                       const ResultCallback &handler) {
    std::shared_ptr<COssSdk> self = Self();
    int index = part.index;
    ResultCallback done = [self, slot, index, m, parts, handler](int code,
                                                                 const std::string &message,
                                                                 void *data) {
        self->RecvPartResult(code, message, data, slot, index, m, parts, handler);
    };
    if (!part.client) part.client = MakeWorker();
    ++parts->inFlight;
    Defer([client = part.client, bucket = part.bucket, key = part.key, path = part.localPath,
           uploadId = part.uploadId, index, offset = part.offset, length = part.length, done] {
        client->UploadPart(bucket, key, path, uploadId, index, offset, length, done);
    });
}

void COssSdk::RecvPartResult(int code, const std::string &message, void *, int slot,
                             int partIndex, int m, std::shared_ptr<TaskList> parts,
                             ResultCallback handler) {
    RunStep([&] {
        if (!parts || partIndex < 0 || static_cast<std::size_t>(partIndex) >= parts->Count()) {
            return;
        }
        if (parts->inFlight > 0) --parts->inFlight;
        UPTASK &part = parts->At(static_cast<std::size_t>(partIndex));
        std::string label = part.localPath + kTextPart + std::to_string(partIndex);
        if (code == kPartStoredStatus) {
            part.finished = true;
            part.etag = message;
            handler(kNoticePartDone, label + kTextPartDone, nullptr);
        } else {
            ++part.retries;
            handler(kNoticeProgress, label + kTextPartFailed, nullptr);
        }

        bool pending = false;
        for (std::size_t k = static_cast<std::size_t>(slot); k < parts->Count(); k += m) {
            UPTASK &next = parts->At(k);
            if (!PartPending(next)) continue;
            pending = true;
            // Once held back by a stop, the flow sends nothing more, even
            // when a later multipart upload clears the flag.
            if (stopUpload.load() || parts->stopped) {
                parts->stopped = true;
                handler(kNoticeStopped, kTextStopped, nullptr);
                ++next.retries;
                continue;
            }
            SendPart(next, slot, m, parts, handler);
            break;
        }
        if (!pending) {
            for (std::size_t k = static_cast<std::size_t>(slot); k < parts->Count(); k += m) {
                parts->At(k).client.reset();
            }
        }
        if (parts->stopped) {
            // A stopped flow never completes: free its parts and worker
            // clients as soon as none of its requests is out.
            if (parts->inFlight == 0) parts->Clear();
            return;
        }
        if (pending) return;
        std::vector<std::string> etags;
        for (std::size_t k = 0; k < parts->Count(); ++k) {
            if (PartPending(parts->At(k))) return;
            etags.push_back(parts->At(k).etag);
        }
        // Sent even when a part was abandoned: the service refuses it and
        // the file is sent again as a whole.
        std::shared_ptr<COssSdk> self = Self();
        Defer([self, bucket = part.bucket, key = part.key, uploadId = part.uploadId,
               etags = std::move(etags), handler] {
            self->CompleteMultipartUpload(bucket, key, uploadId, etags, handler);
        });
        parts->Clear();
    });
}
