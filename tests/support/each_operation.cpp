#include "support/each_operation.h"

#include <gtest/gtest.h>

#include "ossbridge.h"
#include "support/host_log.h"

namespace testsupport {

OperationsHeard RunEachOperationOnce(const char *bucket, const char *folder,
                                     const std::string &localFile, const char *deleteName) {
    OperationsHeard heard;
    EXPECT_EQ(GetBucketList(1, 2, &HostLog::OnList), 0);
    std::vector<HostEvent> events = HostLog::WaitFor(1);
    if (!events.empty()) heard.bucketList = events[0].text;
    HostLog::Clear();
    EXPECT_EQ(GetObjectList(bucket, folder, 3, 4, &HostLog::OnList), 0);
    events = HostLog::WaitFor(1);
    if (!events.empty()) heard.objectList = events[0].text;
    HostLog::Clear();
    EXPECT_EQ(UpLoadOssFile(bucket, folder, localFile.c_str(), "f.txt", 5, 6, &HostLog::OnUpload),
              0);
    heard.upload = HostLog::CodesOf(HostLog::WaitUntil([](const std::vector<HostEvent> &seen) {
        return !seen.empty() && seen.back().code != OSS_UPLOAD_STARTED &&
               seen.back().code != OSS_UPLOAD_PROGRESS;
    }));
    HostLog::Clear();
    EXPECT_EQ(DeleteOssFile(bucket, folder, deleteName, 7, 8, &HostLog::OnDelete), 0);
    heard.deletion = HostLog::CodesOf(HostLog::WaitFor(1));
    HostLog::Clear();
    return heard;
}

}  // namespace testsupport
