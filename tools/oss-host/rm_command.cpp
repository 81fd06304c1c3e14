// rm: one object, or a whole folder (an empty NAME with the folder as PREFIX).
#include <iostream>

#include "codes.h"
#include "commands.h"
#include "documents.h"
#include "gbk.h"

namespace {

// A folder deletion answers once per batch of 1000 keys and does not say
// which batch is the last, so the host waits until the answers stop.
constexpr int kSettleMs = 1500;

struct Outcome {
    int deleted = 0;  // answered batches
    int failures = 0;
    std::vector<std::string> missing;
};

// One DeleteOssFile, with every answer it gives. False when it did not
// start or did not answer in time.
bool DeleteOnce(Session &session, const std::string &bucket, const std::string &prefix,
                const std::string &name, Outcome &outcome) {
    int code = session.lib().DeleteOssFile(Utf8ToGbk(bucket).c_str(), Utf8ToGbk(prefix).c_str(),
                                           Utf8ToGbk(name).c_str(), 0, 0, OnDeleteResult);
    if (code != OSS_OK) {
        Fail("deletion did not start: " + ExportCodeText(code));
        return false;
    }
    Event event;
    if (!session.Wait(event, Event::Delete)) return false;
    do {
        if (event.code == OSS_DELETE_DONE) {
            ++outcome.deleted;
        } else if (event.code == OSS_DELETE_NOT_FOUND) {
            outcome.missing.push_back(GbkToUtf8(event.text));
        } else {
            ++outcome.failures;
            Fail("deletion failed: " + DeleteCodeText(event.code));
        }
    } while (session.Poll(event, Event::Delete, kSettleMs));
    return true;
}

// Folder entries of a listing name the sub-folder without the first
// component of the listed prefix; put it back.
std::string SubFolder(const std::string &prefix, const std::string &entryName) {
    std::size_t slash = prefix.find('/');
    if (prefix.empty() || slash == 0 || slash == std::string::npos) return entryName;
    return prefix.substr(0, slash + 1) + entryName;
}

// Without a folder-marker object the service has no folder to delete, so
// the host deletes what the folder holds, object by object.
bool DeleteTree(Session &session, const std::string &bucket, const std::string &prefix,
                Outcome &outcome) {
    std::string document;
    if (!ListFolder(session, Utf8ToGbk(bucket), Utf8ToGbk(prefix), document)) return false;
    ObjectListing listing;
    if (!ParseObjectList(document, listing) || listing.errorcode != 0) {
        Fail("listing " + prefix + " failed: " + GbkToUtf8(listing.errorinfo));
        return false;
    }
    for (const ListingEntry &entry : listing.entries) {
        std::string name = GbkToUtf8(entry.name);
        bool ok = entry.folder ? DeleteTree(session, bucket, SubFolder(prefix, name), outcome)
                               : DeleteOnce(session, bucket, prefix, name, outcome);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int CmdRemove(Session &session, const Args &args) {
    if (args.size() != 3) {
        Fail("usage: oss-host rm BUCKET PREFIX NAME   (NAME \"\" deletes the folder PREFIX)");
        return 2;
    }
    const std::string &bucket = args[0];
    std::string prefix = args[1];
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (!session.Login()) return 1;
    Outcome outcome;
    if (!DeleteOnce(session, bucket, prefix, args[2], outcome)) return 1;
    bool folder = args[2].empty();
    if (folder && outcome.deleted == 0 && outcome.failures == 0 && outcome.missing.size() == 1 &&
        outcome.missing.front() == prefix) {
        outcome.missing.clear();
        if (!DeleteTree(session, bucket, prefix, outcome)) return 1;
        if (outcome.deleted == 0 && outcome.missing.empty() && outcome.failures == 0) {
            Fail("not found: " + prefix + " holds nothing");
            return 1;
        }
    }
    for (const std::string &key : outcome.missing) Fail("not found: " + key);
    if (outcome.deleted > 0)
        std::cout << "deleted " << bucket << "/" << prefix << args[2] << " (" << outcome.deleted
                  << (outcome.deleted == 1 ? " request)\n" : " requests)\n");
    return outcome.failures == 0 && outcome.missing.empty() && outcome.deleted > 0 ? 0 : 1;
}
