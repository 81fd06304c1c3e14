#pragma once

#include "ossbridge.h"

// Fetches url into localPath on the calling thread: 0 downloaded, 5 failed
// or cancelled, 7 the local file cannot be created.
int DownloadToFile(const char *url, const char *localPath, int user1, int user2,
                   DownloadCallback cb);
