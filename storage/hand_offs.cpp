// Entry points of the asynchronous operations. They record what the host
// asked for; the requests themselves are sent by the listing and deletion
// flows, which are not part of this build yet, so no request leaves and no
// callback comes.
#include "storage/oss_file_opr.h"

void COssFileOpr::StartBucketListing() {}

void COssFileOpr::StartObjectListing(const std::wstring &bucket, const std::wstring &prefix,
                                     int user1, int user2, ListCallback cb,
                                     const std::wstring &) {
    SetTarget(bucket, prefix);
    SetListCall({user1, user2, cb});
}

bool COssFileOpr::StartDeletion(const std::wstring &bucket, const std::wstring &prefix,
                                const std::wstring &, int user1, int user2, DeleteCallback cb) {
    SetDeleteCall({user1, user2, cb});
    SetTarget(bucket, prefix);
    return cb != nullptr;
}
