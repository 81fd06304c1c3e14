// DownLoadOssFile's body: one plain HTTP GET written to a local file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/local_paths.h"
#include "download/download.h"
#include "download/object_address.h"
#include "platform/file.h"

namespace download {

namespace {

constexpr int kFieldCapacity = 30;
constexpr long long kKiB = 1024;

// Gathers received blocks into runs so the file sees few, large writes.
class RunWriter {
public:
    explicit RunWriter(platform::File &file) : file_(file) { run_.reserve(kWriteRun); }

    bool Add(const char *data, std::size_t length) {
        run_.insert(run_.end(), data, data + length);
        return run_.size() < static_cast<std::size_t>(kWriteRun) || Flush();
    }

    bool Flush() {
        bool written = run_.empty() || file_.Write(run_.data(), run_.size());
        run_.clear();
        return written;
    }

private:
    platform::File &file_;
    std::vector<char> run_;
};

class Reporter {
public:
    Reporter(DownloadCallback cb, int user1, int user2) : cb_(cb), user1_(user1), user2_(user2) {}

    // The host's answer; without a callback nothing is reported or refused.
    int operator()(long long done, int totalKiB, int state) const {
        if (!cb_) return 0;
        return cb_(user1_, user2_, static_cast<int>(std::min<long long>(done, INT_MAX)), totalKiB,
                   state);
    }

private:
    DownloadCallback cb_;
    int user1_;
    int user2_;
};

// Decimal digits with optional blanks around them; 0 for anything else,
// which the download treats as "no length".
long long ParseLength(const wchar_t *text) {
    const wchar_t *c = text;
    while (*c == L' ' || *c == L'\t') ++c;
    if (*c < L'0' || *c > L'9') return 0;
    long long value = 0;
    for (; *c >= L'0' && *c <= L'9'; ++c) {
        int digit = *c - L'0';
        if (value > (LLONG_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    while (*c == L' ' || *c == L'\t') ++c;
    return *c == L'\0' ? value : 0;
}

// A header cut at the buffer's size would leave its rest to be saved as body.
bool HeaderComplete(const char *header, int length) {
    return length >= 4 && std::memcmp(header + length - 4, "\r\n\r\n", 4) == 0;
}

bool IsSuccessStatus(int status) { return status >= 200 && status <= 299; }

// Bytes beyond total are never asked for.
bool ReceiveBody(CHttpSocket &client, RunWriter &writer, long long total, int totalKiB,
                 const Reporter &report) {
    char block[kTransferBlock];
    long long received = 0;
    for (long long i = 0; received < total; ++i) {
        long wanted = static_cast<long>(std::min<long long>(kTransferBlock, total - received));
        long got = client.Receive(block, wanted);
        if (got <= 0) return false;
        if (!writer.Add(block, static_cast<std::size_t>(got))) return false;
        received += got;
        if (i % kProgressEvery == 0 &&
            report(i, totalKiB, OSS_DOWNLOAD_RUNNING) == OSS_DOWNLOAD_STOP)
            return false;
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

int Download(const char *url, const char *localPath, const Reporter &report,
             const DownloadLimits &limits) {
    if (!url || !localPath) return OSS_DOWNLOAD_FAILED;
    ObjectAddress address;
    if (!ReadObjectAddress(url, address)) return OSS_DOWNLOAD_FAILED;
    const std::string target = NativePath(localPath);
    if (!MayBecomeTarget(target)) return OSS_TARGET_UNWRITABLE;

    CHttpSocket client;
    long length = 0;
    client.FormatRequestHeader(address.hostField.data(), address.target.data(), length, nullptr,
                               nullptr, 0, 0, 0);
    if (length == 0) return OSS_DOWNLOAD_FAILED;
    if (!client.Socket()) return OSS_DOWNLOAD_FAILED;
    client.SetTimeout(limits.receiveLimitMs, 1);
    client.SetTimeout(limits.receiveLimitMs, 0);
    if (!client.Connect(address.host.data(), address.port)) {
        client.CloseSocket();
        return OSS_DOWNLOAD_FAILED;
    }
    if (!client.SendRequest(nullptr, length)) return OSS_DOWNLOAD_FAILED;
    int headerLength = 0;
    const char *header = client.GetResponseHeader(headerLength);
    if (!HeaderComplete(header, headerLength) || !IsSuccessStatus(client.GetServerState()))
        return OSS_DOWNLOAD_FAILED;

    wchar_t field[kFieldCapacity] = {};
    int fieldLength = client.GetField(L"Content-Length", field, kFieldCapacity);
    long long total = fieldLength > 0 && fieldLength < kFieldCapacity ? ParseLength(field) : 0;
    int totalKiB = static_cast<int>(std::min<long long>(total / kKiB, INT_MAX));
    report(0, totalKiB, OSS_DOWNLOAD_RUNNING);

    platform::File file;
    if (!file.Open(target, platform::File::Mode::WriteTruncate)) return OSS_TARGET_UNWRITABLE;
    RunWriter writer(file);
    // A missing or zero length fails, leaving the empty file.
    bool complete = total > 0 && ReceiveBody(client, writer, total, totalKiB, report);
    // What arrived stays on disk, also when the download failed.
    complete = writer.Flush() && complete;
    file.Close();
    if (!complete) return OSS_DOWNLOAD_FAILED;
    report(totalKiB, totalKiB, OSS_DOWNLOAD_COMPLETE);
    return OSS_OK;
}

}  // namespace

int DownloadWithLimits(const char *url, const char *localPath, int user1, int user2,
                       DownloadCallback cb, const DownloadLimits &limits) {
    try {
        return Download(url, localPath, Reporter(cb, user1, user2), limits);
    } catch (...) {
        return OSS_DOWNLOAD_FAILED;  // no exception leaves the download
    }
}

}  // namespace download

int DownloadToFile(const char *url, const char *localPath, int user1, int user2,
                   DownloadCallback cb) {
    return download::DownloadWithLimits(url, localPath, user1, user2, cb,
                                        download::DownloadLimits{});
}
