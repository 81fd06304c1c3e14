// get: downloads an object address to a local file, on this thread.
#include <iostream>

#include "codes.h"
#include "commands.h"
#include "gbk.h"
#include "output.h"

namespace {

Progress *current = nullptr;

extern "C" int OnDownloadProgress(int, int, int done, int total, int) {
    // The library counts in KiB.
    if (current) {
        std::uint64_t doneBytes = static_cast<std::uint64_t>(done) * 1024;
        std::uint64_t totalBytes = static_cast<std::uint64_t>(total) * 1024;
        current->Update(doneBytes, totalBytes, "", doneBytes, totalBytes);
    }
    // Ctrl-C cancels the download.
    return interrupted.load() ? OSS_DOWNLOAD_STOP : 0;
}

}  // namespace

int CmdGet(Session &session, const Args &args) {
    if (args.size() != 2) {
        Fail("usage: oss-host get URL LOCALPATH");
        return 2;
    }
    if (!session.LoginIfGiven()) return 1;
    Progress progress("download");
    current = &progress;
    int code = session.lib().DownLoadOssFile(Utf8ToGbk(args[0]).c_str(), Utf8ToGbk(args[1]).c_str(),
                                             0, 0, OnDownloadProgress);
    current = nullptr;
    progress.Finish();
    if (code != OSS_OK) {
        Fail("download failed: " + DownloadCodeText(code) +
             (interrupted.load() ? " (cancelled)" : ""));
        return interrupted.load() ? 130 : 1;
    }
    std::cout << "saved " << args[1] << '\n';
    return 0;
}
