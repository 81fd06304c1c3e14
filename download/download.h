#pragma once

#include <memory>
#include <string>

#include "download/download_limits.h"
#include "ossbridge.h"

class CSigner;

namespace download {

// What a download needs of a login to sign its GET: the endpoint whose
// bucket hosts it signs for, and the login's signer, held for the download.
struct SigningLogin {
    std::string endpoint;
    std::shared_ptr<const CSigner> signer;
};

struct DownloadLimits {
    // Longest silence on connect, send and every receive, header included.
    int receiveLimitMs = kReceiveLimitMs;
};

// DownloadToFile with its time limit given (tests shorten it).
int DownloadWithLimits(const char *url, const char *localPath, int user1, int user2,
                       DownloadCallback cb, const DownloadLimits &limits,
                       const SigningLogin *login = nullptr);

}  // namespace download

// Fetches url into localPath on the calling thread: 0 downloaded, 5 failed
// or cancelled, 7 the local file cannot be created. With a login, a bucket
// host of its endpoint is fetched signed, over TLS (see download_route.h).
int DownloadToFile(const char *url, const char *localPath, int user1, int user2,
                   DownloadCallback cb, const download::SigningLogin *login = nullptr);
