// buckets, ls and url: the listing side of the library.
#include <iostream>

#include "codes.h"
#include "commands.h"
#include "documents.h"
#include "gbk.h"
#include "output.h"

namespace {

// "photos" and "photos/" name the same folder; "" is the bucket's top.
std::string FolderPrefix(std::string prefix) {
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

}  // namespace

bool ListFolder(Session &session, const std::string &bucketGbk, const std::string &prefixGbk,
                std::string &document) {
    int code =
        session.lib().GetObjectList(bucketGbk.c_str(), prefixGbk.c_str(), 0, 0, OnListResult);
    if (code != OSS_OK) {
        Fail("listing did not start: " + ExportCodeText(code));
        return false;
    }
    Event event;
    if (!session.Wait(event, Event::List)) return false;
    document = event.text;
    return true;
}

int CmdBuckets(Session &session, const Args &args) {
    if (!args.empty()) {
        Fail("usage: oss-host buckets");
        return 2;
    }
    if (!session.Login()) return 1;
    int code = session.lib().GetBucketList(0, 0, OnListResult);
    if (code != OSS_OK) {
        Fail("bucket listing did not start: " + ExportCodeText(code));
        return 1;
    }
    Event event;
    if (!session.Wait(event, Event::List)) return 1;
    BucketListing listing;
    if (!ParseBucketList(event.text, listing)) {
        Fail("the library answered with an unreadable document");
        return 1;
    }
    if (session.options().json) std::cout << event.text << std::flush;
    if (listing.errorcode != 0) {
        Fail("listing buckets failed (errorcode " + std::to_string(listing.errorcode) +
             ": refused, unreachable or a server error)");
        return 1;
    }
    if (session.options().json) return 0;
    if (listing.names.empty()) {
        std::cout << "(no buckets)\n";
        return 0;
    }
    for (const std::string &name : listing.names) std::cout << GbkToUtf8(name) << '\n';
    return 0;
}

int CmdList(Session &session, const Args &args) {
    if (args.empty() || args.size() > 2) {
        Fail("usage: oss-host ls BUCKET [PREFIX]");
        return 2;
    }
    if (!session.Login()) return 1;
    std::string prefix = FolderPrefix(args.size() > 1 ? args[1] : "");
    std::string document;
    if (!ListFolder(session, Utf8ToGbk(args[0]), Utf8ToGbk(prefix), document)) return 1;
    int errorcode = 0;
    if (session.options().json && DocumentErrorCode(document, errorcode) && errorcode == 0) {
        std::cout << document << std::flush;
        return 0;
    }
    ObjectListing listing;
    if (!ParseObjectList(document, listing)) {
        Fail("the library answered with an unreadable document");
        return 1;
    }
    if (session.options().json) std::cout << document << std::flush;
    if (listing.errorcode != 0) {
        Fail("listing failed: " +
             (listing.errorcode == -1 ? std::string("no connection")
                                      : "HTTP " + std::to_string(listing.errorcode)) +
             ": " + GbkToUtf8(listing.errorinfo));
        return 1;
    }
    if (session.options().json) return 0;
    std::vector<std::vector<std::string>> rows{{"NAME", "SIZE", "TIME"}};
    for (const ListingEntry &entry : listing.entries) {
        rows.push_back({GbkToUtf8(entry.name), entry.folder ? "-" : HumanSize(entry.size),
                        GbkToUtf8(entry.time)});
    }
    PrintTable(rows);
    std::cout << listing.entries.size() << " entries in " << args[0] << "/" << prefix << '\n';
    return 0;
}

int CmdUrl(Session &session, const Args &args) {
    if (args.size() != 3) {
        Fail("usage: oss-host url BUCKET PREFIX NAME");
        return 2;
    }
    // A presigned address is made by a login, so --expires needs credentials.
    bool loggedIn = session.options().expires.empty() ? session.LoginIfGiven() : session.Login();
    if (!loggedIn) return 1;
    char *url = nullptr;
    session.lib().GetObjectUrl(Utf8ToGbk(args[0]).c_str(), Utf8ToGbk(FolderPrefix(args[1])).c_str(),
                               Utf8ToGbk(args[2]).c_str(), &url);
    if (!url) {
        Fail("the library gave no address");
        return 1;
    }
    std::string text = session.options().json ? std::string(url) : GbkToUtf8(url);
    delete[] url;  // the host owns the address
    std::cout << text << '\n';
    return 0;
}
