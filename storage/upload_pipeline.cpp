// The file side of an upload: the existence check, the task list of a file
// or folder tree, and the host codes of the engine's notices.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <iostream>
#include <optional>

#include "common/local_paths.h"
#include "common/run_log.h"
#include "common/scoped_lock.h"
#include "common/strings.h"
#include "common/text_convert.h"
#include "platform/file.h"
#include "ossbridge.h"
#include "rest/object_list.h"
#include "rest/service_constants.h"
#include "storage/busy_flags.h"
#include "storage/oss_file_opr.h"
#include "storage/step_guard.h"
#include "storage/upload_constants.h"

namespace {

void CallHost(const UploadRun &run, int partsDone, int sizeMiB, int code) {
    run.host.callback(run.host.user1, run.host.user2, partsDone, sizeMiB, code);
}

std::string LastPart(const std::string &key) {
    std::string::size_type slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

// The parent folder of the chosen folder, "/" included ("" when it has none).
std::string ParentOf(std::string folder) {
    if (!folder.empty() && folder.back() == '/') folder.erase(folder.size() - 1);
    std::string::size_type slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace

bool COssFileOpr::StartUpload(const std::wstring &bucket, const std::wstring &prefix,
                              const std::wstring &localPath, const std::wstring &name, int user1,
                              int user2, UploadCallback cb) {
    SetTarget(bucket, prefix);
    SetUploadCall({user1, user2, cb});
    auto run = std::make_shared<UploadRun>();
    run->host = {user1, user2, cb};
    run->serial = ++uploadSerial_;
    run->sdk = Sdk();
    if (!run->sdk) {
        Busy().upload.store(false);
        return false;
    }
    std::shared_ptr<COssFileOpr> self = shared_from_this();
    std::string path = WideToAnsiText(localPath);
    std::string objectName = WideToAnsiText(name);
    std::shared_ptr<const UploadRun> shared = run;
    ResultCallback listed = [self, path, objectName, shared](int code, const std::string &message,
                                                             void *data) {
        self->upFileList(code, message, data, path, objectName, shared);
    };
    run->sdk->ListObjects(WideToAnsiText(bucket), listed, WideToAnsiText(prefix), kFolderDelimiter,
                          kFirstPageMarker, ListPageKeys(), nullptr);
    return true;
}

void COssFileOpr::upFileList(int code, const std::string &, void *data,
                             const std::string &localPath, const std::string &name,
                             const std::shared_ptr<const UploadRun> &run) {
    if (!run || !run->host.callback || LoggedOut()) return;
    COssSdk &sdk = *run->sdk;
    std::shared_ptr<COssFileOpr> self = shared_from_this();
    // Host calls go through the storage client's queue, so they reach the
    // host in order with the transfer's own and never under its lock.
    auto report = [&sdk, self, run](int hostCode, bool final) {
        sdk.Defer([self, run, hostCode, final] {
            if (self->LoggedOut()) return;
            if (final) Busy().upload.store(false);
            CallHost(*run, 0, 0, hostCode);
        });
    };
    RunContained([&] {
        // A success without a list proves nothing about the name: refuse
        // rather than risk overwriting.
        if (!IsSuccessStatus(code) || !data) {
            report(OSS_UPLOAD_FAILED, true);
        } else if (std::any_of(static_cast<objectList *>(data)->items.begin(),
                               static_cast<objectList *>(data)->items.end(),
                               [&](const std::unique_ptr<objectItem> &item) {
                                   std::string last = item ? LastPart(item->key) : std::string();
                                   return !last.empty() && last == name;
                               })) {
            report(OSS_UPLOAD_EXISTS, true);
        } else {
            report(OSS_UPLOAD_STARTED, false);
            // A single-file path that is neither a file nor a folder ends
            // here, so the host is not left waiting with the flag set.
            if (!StartTransfer(localPath, name, run)) report(OSS_UPLOAD_FAILED, true);
        }
    });
    sdk.RunDeferred();
}

bool COssFileOpr::StartTransfer(const std::string &localPath, const std::string &name,
                                const std::shared_ptr<const UploadRun> &run) {
    COssSdk &sdk = *run->sdk;
    // The target as it is now: a listing or deletion started meanwhile moves it.
    std::string bucket = WideToAnsiText(Bucket());
    std::string prefix = WideToAnsiText(Prefix());
    auto tasks = std::make_shared<TaskList>();
    auto addTask = [&](const std::string &key, const std::string &path) {
        auto task = std::make_unique<UPTASK>();
        task->bucket = bucket;
        task->key = key;
        task->localPath = path;
        task->index = static_cast<int>(tasks->Count());
        tasks->Append(std::move(task));
    };

    std::string normPath = ReplaceAll(localPath, "\\", "/");
    bool usable = true;
    if (std::optional<std::uint64_t> size = platform::RegularFileSize(NativePath(localPath))) {
        addTask(prefix + name, localPath);
        auto entry = std::make_unique<COssFileInfo>();
        entry->name = AnsiToWideText(name);
        entry->sizeMiB = static_cast<int>(*size / kBytesPerMiB);
        entry->upload = run->serial;
        // An earlier upload's flow may still be reading the table.
        CNxRITICAL_SECTION_Lock hold(&sdk.lock);
        files.Append(std::move(entry));
    } else if (platform::GetEntryStatus(NativePath(normPath)).kind == platform::EntryKind::Folder) {
        // Keys keep the chosen folder's own name: strip its parent, once,
        // at the start (the same text deeper in the tree stays).
        std::string base = ParentOf(normPath);
        std::vector<std::string> found;
        ListFiles(normPath, found);
        for (const std::string &path : found) {
            std::string rel = ReplaceAll(path, "\\", "/");
            if (rel.compare(0, base.size(), base) == 0) rel.erase(0, base.size());
            addTask(prefix + rel, path);
        }
    } else {
        usable = false;
    }
    WriteRunLog(L"COssFileOpr::upFileList");
    if (!usable) return false;

    std::shared_ptr<COssFileOpr> self = shared_from_this();
    ResultCallback notices = [self, name, run](int code, const std::string &message, void *data) {
        self->RecvUpLoadFile(code, message, data, name, run);
    };
    sdk.upTaskList(tasks, kFileWorkers, notices);
    return true;
}

void COssFileOpr::ListFiles(const std::string &folder, std::vector<std::string> &files) {
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    const fs::path root(NativePath(folder));
    if (!fs::is_directory(root, error)) return;
    // Folders reached through symbolic links are not entered (the default);
    // one that cannot be read counts as empty; any other error ends the walk
    // with what it has found.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    fs::recursive_directory_iterator end;
    if (error) {
        std::cerr << error.message() << std::endl;
        return;
    }
    while (it != end) {
        boost::system::error_code entryError;
        fs::file_status status = it->status(entryError);
        if (entryError && status.type() == fs::status_error) {
            std::cerr << entryError.message() << std::endl;
        } else if (!fs::is_directory(status) && !fs::is_other(status)) {
            // Files and broken links; pipes, sockets and devices would
            // block or never end when read.
            files.push_back(AnsiPath(it->path().string()));
        }
        it.increment(error);
        if (error) {
            std::cerr << error.message() << std::endl;
            return;
        }
    }
}

void COssFileOpr::RecvUpLoadFile(int code, const std::string &message, void *,
                                 const std::string &name,
                                 const std::shared_ptr<const UploadRun> &run) {
    if (!run || !run->host.callback || LoggedOut()) return;
    RunContained([&] {
        WriteRunLog(L"COssFileOpr::RecvUpLoadFile");
        int partsDone = 0;
        int sizeMiB = 0;
        int hostCode = OSS_UPLOAD_PROGRESS;
        bool final = false;
        {
            CNxRITICAL_SECTION_Lock hold(&run->sdk->lock);
            // Only this upload's entry: a folder upload has none, and an
            // earlier upload's late notices must not move a later one.
            int at = files.Find(AnsiToWideText(name), run->serial);
            if (at < 0) return;
            COssFileInfo &entry = files.At(static_cast<std::size_t>(at));
            partsDone = entry.partsDone;
            sizeMiB = entry.sizeMiB;
            if (IsSuccessStatus(code)) {
                // One stored file is not the end; the flow's "ok" is.
                if (message != kAllDoneMessage) return;
                hostCode = OSS_UPLOAD_STORED;
                final = true;
            } else if (code == kNoticeProgress) {
                hostCode = OSS_UPLOAD_PROGRESS;
            } else if (code == kNoticePartDone) {
                hostCode = OSS_UPLOAD_PROGRESS;
                ++entry.partsDone;
            } else if (code == kNoticeStopped) {
                if (stopRequested_.exchange(0) == 0) return;
                hostCode = OSS_UPLOAD_STOPPED;
                final = true;
            } else {
                hostCode = OSS_UPLOAD_FAILED;
                final = true;
            }
            if (final) files.RemoveAt(static_cast<std::size_t>(at));
        }
        // Cleared first, so the host may start the next upload from the call.
        if (final) Busy().upload.store(false);
        CallHost(*run, partsDone, sizeMiB, hostCode);
    });
}
