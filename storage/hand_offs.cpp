// Entry point of the upload. It records what the host asked for; the
// requests themselves are sent by the upload flow, which is not part of this
// build yet, so no request leaves and no callback comes.
#include "storage/oss_file_opr.h"

bool COssFileOpr::StartUpload(const std::wstring &bucket, const std::wstring &prefix,
                              const std::wstring &, const std::wstring &, int user1, int user2,
                              UploadCallback cb) {
    SetTarget(bucket, prefix);
    SetUploadCall({user1, user2, cb});
    return true;
}
