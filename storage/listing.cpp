// Bucket and object listings: one request each (the request layer follows
// the pages), collected whole before the host hears of it.
#include <functional>
#include <vector>

#include "common/result_documents.h"
#include "common/text_convert.h"
#include "rest/object_list.h"
#include "rest/service_constants.h"
#include "storage/busy_flags.h"
#include "storage/oss_file_opr.h"
#include "storage/step_guard.h"

using namespace std::placeholders;

namespace {

std::vector<ListedObject> ListedObjects(const objectList &record) {
    std::vector<ListedObject> objects;
    objects.reserve(record.items.size());
    for (const std::unique_ptr<objectItem> &item : record.items) {
        if (item) objects.push_back({item->key, item->lastModified, item->size});
    }
    return objects;
}

}  // namespace

// The request holds the context until its completion has returned.
void COssFileOpr::StartBucketListing() {
    std::shared_ptr<COssSdk> sdk = sdk_;
    if (!sdk) return;
    sdk->ListBuckets(std::bind(&COssFileOpr::OnBucketList, shared_from_this(), _1, _2, _3));
}

void COssFileOpr::OnBucketList(int code, const std::string &, void *names) {
    RunContained([&] {
        if (LoggedOut()) return;
        // The values of the latest call are the ones reported.
        HostCall<ListCallback> call = BucketCall();
        if (!call.callback) return;
        const auto *list = static_cast<const std::vector<std::string> *>(names);
        std::string document =
            BucketListDocument(IsSuccessStatus(code), list ? *list : std::vector<std::string>());
        call.callback(call.user1, call.user2, document.c_str());
    });
}

// The request holds the context until its completion has returned.
void COssFileOpr::StartObjectListing(const std::wstring &bucket, const std::wstring &prefix,
                                     int user1, int user2, ListCallback cb) {
    SetTarget(bucket, prefix);
    SetListCall({user1, user2, cb});
    std::shared_ptr<COssSdk> sdk = sdk_;
    if (!sdk) return;
    sdk->ListObjects(WideToAnsiText(bucket),
                     std::bind(&COssFileOpr::OnObjectList, shared_from_this(), _1, _2, _3),
                     WideToAnsiText(prefix), kFolderDelimiter, kFirstPageMarker, ListPageKeys(),
                     nullptr);
}

void COssFileOpr::OnObjectList(int code, const std::string &message, void *record) {
    RunContained([&] {
        HostCall<ListCallback> call = ListCall();
        // Without a callback the listing never completes: the flag stays set.
        if (!call.callback) return;
        // After a logout the listing still ends, so the next login can list,
        // but nobody is told.
        if (LoggedOut()) {
            Busy().list.store(false);
            return;
        }
        std::string document;
        if (IsSuccessStatus(code)) {
            const auto *list = static_cast<const objectList *>(record);
            // Addresses use the bucket of the latest operation of any kind.
            const std::string &endpoint = Settings().endpoint;
            document = list ? ObjectListDocument(list->commonPrefixes, ListedObjects(*list),
                                                 Bucket(), endpoint)
                            : ObjectListDocument({}, {}, Bucket(), endpoint);
        } else {
            document = ObjectListFailureDocument(code, message);
        }
        // Cleared first, so the host may list again from inside its callback.
        Busy().list.store(false);
        call.callback(call.user1, call.user2, document.c_str());
    });
}
