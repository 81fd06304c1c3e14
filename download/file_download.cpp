#include "download/download.h"

// The socket client is not part of this build yet: every download fails.
int DownloadToFile(const char *, const char *, int, int, DownloadCallback) {
    return OSS_DOWNLOAD_FAILED;
}
