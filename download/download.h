#pragma once

#include "download/download_limits.h"
#include "ossbridge.h"

// Fetches url into localPath on the calling thread: 0 downloaded, 5 failed
// or cancelled, 7 the local file cannot be created.
int DownloadToFile(const char *url, const char *localPath, int user1, int user2,
                   DownloadCallback cb);

namespace download {

struct DownloadLimits {
    // Longest silence on connect, send and every receive, header included.
    int receiveLimitMs = kReceiveLimitMs;
};

// DownloadToFile with its time limit given (tests shorten it).
int DownloadWithLimits(const char *url, const char *localPath, int user1, int user2,
                       DownloadCallback cb, const DownloadLimits &limits);

}  // namespace download
