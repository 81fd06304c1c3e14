// put: a file (with progress and Ctrl-C stop) or a whole folder tree.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "codes.h"
#include "commands.h"
#include "documents.h"
#include "gbk.h"
#include "output.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPart = 1024 * 1024;
// The pause between passes of the folder watch.
constexpr std::chrono::milliseconds kPassGap{20};

std::string FolderPrefix(std::string prefix) {
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

// The library stores names with "-" for spaces and plus signs.
std::string StoredName(std::string name) {
    for (char &c : name)
        if (c == ' ' || c == '+') c = '-';
    return name;
}

int PutFile(Session &session, const std::string &bucket, const std::string &prefix,
            const std::string &path, const std::string &name) {
    std::error_code error;
    std::uint64_t size = fs::file_size(path, error);
    std::uint64_t parts = size <= kPart ? 1 : (size + kPart - 1) / kPart;
    Progress progress("upload " + StoredName(name));
    bool stopping = false;
    Event event;
    for (;;) {
        if (!session.Wait(event, Event::Upload, !stopping)) {
            if (stopping || !interrupted.load()) return 1;
            // Ctrl-C: ask the library to stop and wait for it to confirm.
            stopping = true;
            progress.Finish();
            std::cout << "stopping the upload..." << std::endl;
            session.lib().StopOssActive();
            continue;
        }
        // The bytes of the parts accepted so far (the last part may be short).
        auto bytesOf = [&](std::uint64_t partsDone) { return std::min(partsDone * kPart, size); };
        switch (event.code) {
            case OSS_UPLOAD_STARTED:
                progress.Update(0, parts, "parts", 0, size);
                break;
            case OSS_UPLOAD_PROGRESS: {
                auto partsDone = static_cast<std::uint64_t>(event.partsDone);
                progress.Update(partsDone, parts, "parts", bytesOf(partsDone), size);
                break;
            }
            case OSS_UPLOAD_STORED:
                progress.Update(parts, parts, "parts", size, size);
                progress.Finish();
                std::cout << "stored " << bucket << "/" << prefix << StoredName(name) << " ("
                          << HumanSize(size) << ")\n";
                return 0;
            case OSS_UPLOAD_STOPPED:
                progress.Finish();
                Fail("upload stopped (" + UploadCodeText(OSS_UPLOAD_STOPPED) + ")");
                return 130;
            default:
                progress.Finish();
                Fail("upload failed: " + UploadCodeText(event.code));
                return 1;
        }
    }
}

struct Expected {
    std::uint64_t size = 0;
    bool seen = false;
};

bool Complete(const std::map<std::string, Expected> &files) {
    for (const auto &file : files)
        if (!file.second.seen) return false;
    return true;
}

// The library does not report the end of a folder upload, so the host
// watches the folders fill until every file is there with its size.
int WatchFolder(Session &session, const std::string &bucket, const std::string &prefix,
                const fs::path &root) {
    std::map<std::string, std::map<std::string, Expected>> folders;  // folder key -> name
    std::size_t total = 0;
    std::uint64_t totalBytes = 0, doneBytes = 0;
    std::string top = prefix + root.filename().string() + "/";
    for (const auto &item : fs::recursive_directory_iterator(root)) {
        if (item.is_directory()) continue;
        std::string rel = fs::relative(item.path(), root).generic_string();
        std::string key = top + rel;
        std::size_t slash = key.rfind('/');
        folders[key.substr(0, slash + 1)][key.substr(slash + 1)].size = item.file_size();
        totalBytes += item.file_size();
        ++total;
    }
    Progress progress("upload " + root.filename().string());
    std::size_t done = 0;
    auto lastChange = std::chrono::steady_clock::now();
    // The first look is at the upload's own folder, so the login context
    // keeps the target the upload reads when it starts.
    std::vector<std::string> order{prefix};
    for (const auto &folder : folders) order.push_back(folder.first);
    // Each pass lists the folders that still miss files, one after the
    // other; a pass that begins after the last file is stored sees it, so the
    // end is known at most one pass (and its pause) after it.
    while (done < total) {
        if (interrupted.load()) {
            progress.Finish();
            session.lib().StopOssActive();
            session.lib().ReSetOssWork();
            Fail("stop requested after " + std::to_string(done) + " of " + std::to_string(total) +
                 " files; the library does not report the end of a folder upload");
            return 130;
        }
        for (const std::string &folder : order) {
            auto found = folders.find(folder);
            if (found == folders.end() || Complete(found->second)) continue;
            std::string document;
            if (!ListFolder(session, Utf8ToGbk(bucket), Utf8ToGbk(folder), document)) return 1;
            ObjectListing listing;
            if (!ParseObjectList(document, listing)) continue;
            for (const ListingEntry &entry : listing.entries) {
                auto file = found->second.find(GbkToUtf8(entry.name));
                if (file == found->second.end() || file->second.seen || entry.folder) continue;
                if (entry.size != file->second.size) continue;
                file->second.seen = true;
                ++done;
                doneBytes += file->second.size;
                lastChange = std::chrono::steady_clock::now();
            }
        }
        progress.Update(done, total, "files", doneBytes, totalBytes);
        if (done == total) break;
        if (std::chrono::steady_clock::now() - lastChange >
            std::chrono::seconds(session.options().timeoutSeconds)) {
            progress.Finish();
            Fail(std::to_string(total - done) + " of " + std::to_string(total) +
                 " files did not arrive within " +
                 std::to_string(session.options().timeoutSeconds) + " s (--timeout)");
            session.lib().ReSetOssWork();
            return 1;
        }
        std::this_thread::sleep_for(kPassGap);
    }
    progress.Finish();
    // A folder upload leaves the upload flag set; free it for the next one.
    session.lib().ReSetOssWork();
    std::cout << "stored " << total << " files under " << bucket << "/" << top << '\n';
    return 0;
}

}  // namespace

int CmdPut(Session &session, const Args &args) {
    if (args.size() < 3 || args.size() > 4) {
        Fail("usage: oss-host put BUCKET PREFIX LOCALPATH [NAME]");
        return 2;
    }
    const std::string &bucket = args[0];
    std::string prefix = FolderPrefix(args[1]);
    fs::path local(args[2]);
    std::error_code error;
    bool folder = fs::is_directory(local, error);
    if (!folder && !fs::is_regular_file(local, error)) {
        Fail("no such file or folder: " + args[2]);
        return 1;
    }
    fs::path trimmed = local.has_filename() ? local : local.parent_path();
    std::string name = args.size() > 3 ? args[3] : trimmed.filename().string();
    if (!session.Login()) return 1;
    int code = session.lib().UpLoadOssFile(Utf8ToGbk(bucket).c_str(), Utf8ToGbk(prefix).c_str(),
                                           Utf8ToGbk(args[2]).c_str(), Utf8ToGbk(name).c_str(), 0,
                                           0, OnUploadResult);
    if (code != OSS_OK) {
        Fail("upload did not start: " + ExportCodeText(code));
        return 1;
    }
    if (!folder) return PutFile(session, bucket, prefix, args[2], name);
    // A folder upload reports only its start (10), or 11 or 3 instead.
    Event event;
    if (!session.Wait(event, Event::Upload)) return 1;
    if (event.code != OSS_UPLOAD_STARTED) {
        Fail("upload failed: " + UploadCodeText(event.code));
        return 1;
    }
    return WatchFolder(session, bucket, prefix, trimmed);
}
