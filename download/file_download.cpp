// DownLoadOssFile's body: one GET, plain or signed, written to a local file.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_paths.h"
#include "download/body_steps.h"
#include "download/connection.h"
#include "download/download.h"
#include "download/download_route.h"
#include "download/object_address.h"
#include "download/response_head.h"
#include "http/address.h"
#include "http/request.h"
#include "http/request_head.h"
#include "http/signer.h"
#include "http/status.h"
#include "platform/file.h"

namespace download {

namespace {

constexpr long long kKiB = 1024;

// start holds the body's first bytes, those that came with the head; bytes
// beyond total are never asked for.
bool ReceiveBody(Connection &connection, std::vector<char> &buffer, const char *start,
                 std::size_t startLength, BodySteps &steps) {
    long long first = std::min<long long>(static_cast<long long>(startLength), steps.Missing());
    if (!steps.Take(start, first)) return false;
    while (!steps.Complete()) {
        std::size_t wanted =
            static_cast<std::size_t>(std::min<long long>(kReceiveBlock, steps.Missing()));
        long got = connection.Receive(buffer.data(), wanted);
        if (got <= 0) {
            steps.EndEarly();
            return false;
        }
        if (!steps.Take(buffer.data(), got)) return false;
    }
    return true;
}

// Only a regular file, or nothing yet, may be at the target: anything else
// (a FIFO, a device, a folder) is refused before anything is sent. The open
// itself checks again, without waiting, for what appears meanwhile.
bool MayBecomeTarget(const std::string &nativePath) {
    platform::EntryKind kind = platform::GetEntryStatus(nativePath).kind;
    return kind == platform::EntryKind::Missing || kind == platform::EntryKind::File;
}

// The exported client's request: the fixed lines hosts have always sent.
std::string PlainHead(const ObjectAddress &address) {
    std::string host = address.hostField, object = address.target;
    CHttpSocket request;
    long length = 0;
    const char *head =
        request.FormatRequestHeader(host.data(), object.data(), length, nullptr, nullptr, 0, 0, 0);
    return std::string(head, static_cast<std::size_t>(length));
}

// Query parameters of an object's GET that the OSS HMAC-SHA1 scheme signs
// beside those every request description marks: the answer's header
// overrides, the version and the image processing.
constexpr const char *kGetSubResources[] = {"response-cache-control",
                                            "response-content-disposition",
                                            "response-content-encoding",
                                            "response-content-language",
                                            "response-content-type",
                                            "response-expires",
                                            "versionId",
                                            "x-oss-process"};

// The GET of the object the address names, described and signed as every
// other request of the login: the key is the path decoded, the query is
// the address's. Empty when signing fails.
std::string SignedHead(const ObjectAddress &address, const DownloadRoute &route,
                       const SigningLogin &login) {
    AddressParts parts;
    parts.authority = route.hostField;
    parts.target = address.target;
    parts.useTls = true;
    HttpRequest request = RequestOfAddress("GET", parts, login.endpoint);
    request.bucket = route.bucket;
    for (QueryParameter &parameter : request.query) {
        for (const char *name : kGetSubResources) parameter.subResource |= parameter.name == name;
    }
    return BuildRequestHead(request, RequestTarget(request), *login.signer, route.hostField, 0, "",
                            std::time(nullptr));
}

int Download(const char *url, const char *localPath, const Reporter &report,
             const DownloadLimits &limits, const SigningLogin *login) {
    if (!url || !localPath) return OSS_DOWNLOAD_FAILED;
    ObjectAddress address;
    if (!ReadObjectAddress(url, address)) return OSS_DOWNLOAD_FAILED;
    const std::string target = NativePath(localPath);
    if (!MayBecomeTarget(target)) return OSS_TARGET_UNWRITABLE;

    const bool signs = login && login->signer;
    const DownloadRoute route = RouteOf(address, signs ? login->endpoint : std::string());
    // The exchange is the download's own, which takes the head and the body
    // in large blocks where the exported client reads its head a byte at a
    // time, as its hosts expect.
    const std::string head =
        route.signedGet ? SignedHead(address, route, *login) : PlainHead(address);
    if (head.empty()) return OSS_DOWNLOAD_FAILED;
    Connection connection(limits.receiveLimitMs);
    if (!connection.Connect(route.host.data(), route.port) ||
        (route.tls && !connection.StartTls(route.host)) ||
        !connection.SendAll(head.data(), head.size()))
        return OSS_DOWNLOAD_FAILED;
    std::vector<char> buffer(static_cast<std::size_t>(kReceiveBlock));
    std::size_t headLength = 0;
    std::size_t filled = 0;
    if (!connection.ReadHead(buffer.data(), buffer.size(), headLength, filled))
        return OSS_DOWNLOAD_FAILED;
    const std::string_view responseHead(buffer.data(), headLength);
    if (!IsSuccessStatus(StatusOf(responseHead))) return OSS_DOWNLOAD_FAILED;

    const long long total = ContentLengthOf(responseHead);
    const int totalKiB = static_cast<int>(std::min<long long>(total / kKiB, INT_MAX));
    report(0, totalKiB, OSS_DOWNLOAD_RUNNING);

    platform::File file;
    if (!file.Open(target, platform::File::Mode::WriteTruncate)) return OSS_TARGET_UNWRITABLE;
    BodySteps steps(file, total, totalKiB, report);
    // A missing or zero length fails, leaving the empty file; what arrived
    // of a body stays on disk, also when the download failed.
    bool complete = total > 0 && ReceiveBody(connection, buffer, buffer.data() + headLength,
                                             filled - headLength, steps);
    file.Close();
    if (!complete) return OSS_DOWNLOAD_FAILED;
    report(totalKiB, totalKiB, OSS_DOWNLOAD_COMPLETE);
    return OSS_OK;
}

}  // namespace

int DownloadWithLimits(const char *url, const char *localPath, int user1, int user2,
                       DownloadCallback cb, const DownloadLimits &limits,
                       const SigningLogin *login) {
    try {
        return Download(url, localPath, Reporter(cb, user1, user2), limits, login);
    } catch (...) {
        return OSS_DOWNLOAD_FAILED;  // no exception leaves the download
    }
}

}  // namespace download

int DownloadToFile(const char *url, const char *localPath, int user1, int user2,
                   DownloadCallback cb, const download::SigningLogin *login) {
    return download::DownloadWithLimits(url, localPath, user1, user2, cb,
                                        download::DownloadLimits{}, login);
}
