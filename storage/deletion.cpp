// Deletion: an existence check of the requested keys in their folder, the
// expansion of requested folders into every key below them, then deletes of
// up to a batch of keys per request.
#include <algorithm>
#include <functional>
#include <vector>

#include "common/text_convert.h"
#include "ossbridge.h"
#include "rest/object_list.h"
#include "rest/service_constants.h"
#include "storage/busy_flags.h"
#include "storage/oss_file_opr.h"
#include "storage/step_guard.h"

using namespace std::placeholders;

namespace {

bool NamesFolder(const std::string &key) { return !key.empty() && key.back() == '/'; }

bool Listed(const objectList *record, const std::string &key) {
    if (!record) return false;
    return std::any_of(
        record->items.begin(), record->items.end(),
        [&](const std::unique_ptr<objectItem> &item) { return item && item->key == key; });
}

void Report(const HostCall<DeleteCallback> &call, int code, const char *name) {
    if (call.callback) call.callback(call.user1, call.user2, code, name);
}

}  // namespace

// The existence check holds the context until its completion has returned.
bool COssFileOpr::StartDeletion(const std::wstring &bucket, const std::wstring &prefix,
                                const std::wstring &name, int user1, int user2, DeleteCallback cb) {
    SetDeleteCall({user1, user2, cb});
    SetTarget(bucket, prefix);
    // Refused: the export answers OSS_NOT_LOGGED and the busy flag stays set.
    if (!cb) return false;
    std::shared_ptr<COssSdk> sdk = sdk_;
    if (!sdk) return false;
    std::vector<std::string> requested{WideToAnsiText(prefix + name)};
    sdk->ListObjects(WideToAnsiText(bucket),
                     std::bind(&COssFileOpr::OnDeleteListing, shared_from_this(), _1, _2, _3,
                               std::move(requested)),
                     WideToAnsiText(prefix), kFolderDelimiter, kFirstPageMarker, ListPageKeys(),
                     nullptr);
    return true;
}

void COssFileOpr::OnDeleteListing(int code, const std::string &, void *record,
                                  const std::vector<std::string> &requested) {
    RunContained([&] {
        HostCall<DeleteCallback> call = DeleteCall();
        // Nothing is deleted without the check; the flag stays set until a reset.
        if (!IsSuccessStatus(code)) {
            if (!LoggedOut()) Report(call, OSS_DELETE_FAILED, nullptr);
            return;
        }
        // After a logout nothing more is deleted, but the check still ends the
        // busy time as it would have, so the next login can delete.
        if (LoggedOut()) {
            Busy().remove.store(false);
            return;
        }
        // Only objects count: a sub-folder shows as a common prefix, so a
        // requested sub-folder is missing unless it is the listed folder itself.
        const auto *list = static_cast<const objectList *>(record);
        auto pending = std::make_shared<KeyQueue>();
        std::vector<const std::string *> missing;
        for (const std::string &key : requested) {
            if (Listed(list, key)) {
                pending->push_back(key);
            } else {
                missing.push_back(&key);
            }
        }
        // The check is over: the flag goes before the missing names are
        // reported, so a host may start its next deletion from that callback.
        Busy().remove.store(false);
        for (const std::string *key : missing) Report(call, OSS_DELETE_NOT_FOUND, key->c_str());
        DeleteQueue(std::move(pending), nullptr);
    });
}

void COssFileOpr::DeleteQueue(std::shared_ptr<KeyQueue> pending,
                              std::shared_ptr<KeyQueue> toDelete) {
    if (!toDelete) toDelete = std::make_shared<KeyQueue>();
    // The first run ends the existence check: another deletion may start.
    if (pending->empty() || toDelete->empty()) Busy().remove.store(false);
    std::shared_ptr<COssSdk> sdk = sdk_;
    if (!sdk) return;

    while (!pending->empty()) {
        std::string key = std::move(pending->front());
        pending->pop_front();
        if (NamesFolder(key)) {
            // One folder listing at a time; the rest waits for its completion,
            // which alone touches the queues from here on.
            sdk->ListObjects(WideToAnsiText(Bucket()),
                             std::bind(&COssFileOpr::OnFolderListing, shared_from_this(), _1, _2,
                                       _3, pending, toDelete),
                             key, kNoDelimiter, kFirstPageMarker, ListPageKeys(), nullptr);
            return;
        }
        toDelete->push_back(std::move(key));
    }

    while (!toDelete->empty()) {
        std::size_t count = std::min(toDelete->size(), kMaxDeleteKeys);
        std::vector<std::string> batch(std::make_move_iterator(toDelete->begin()),
                                       std::make_move_iterator(toDelete->begin() + count));
        toDelete->erase(toDelete->begin(), toDelete->begin() + count);
        sdk->DeleteMultipleObjects(
            WideToAnsiText(Bucket()), std::move(batch),
            std::bind(&COssFileOpr::OnDeleteBatch, shared_from_this(), _1, _2, _3));
    }
}

void COssFileOpr::OnFolderListing(int code, const std::string &, void *record,
                                  std::shared_ptr<KeyQueue> pending,
                                  std::shared_ptr<KeyQueue> toDelete) {
    RunContained([&] {
        if (LoggedOut()) return;
        if (IsSuccessStatus(code)) {
            // The folder's own marker and every key at any depth below it.
            if (const auto *list = static_cast<const objectList *>(record)) {
                for (const std::unique_ptr<objectItem> &item : list->items) {
                    if (item) toDelete->push_back(item->key);
                }
            }
        } else {
            // A folder that could not be listed is left whole, and the host
            // hears of it: without a report it would wait for no result.
            Report(DeleteCall(), OSS_DELETE_FAILED, nullptr);
        }
        DeleteQueue(std::move(pending), std::move(toDelete));
    });
}

void COssFileOpr::OnDeleteBatch(int code, const std::string &, void *) {
    RunContained([&] {
        if (LoggedOut()) return;
        HostCall<DeleteCallback> call = DeleteCall();
        if (!call.callback) return;
        Busy().remove.store(false);
        // With quiet deletes the body names only failed keys; the status decides.
        Report(call, IsSuccessStatus(code) ? OSS_DELETE_DONE : OSS_DELETE_FAILED, nullptr);
    });
}
