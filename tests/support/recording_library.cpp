// A stand-in for libossbridge that a host loads in its place (oss-host's
// --library): each export appends one line to the file named by
// OSSBRIDGE_RECORD_FILE saying what it was given and what the library would
// read from the environment then, and answers as a library with nothing
// behind it. Secrets are never written: the secret only as given or not,
// the security token only as whether it equals OSSBRIDGE_RECORD_TOKEN, and
// whether the process's command line still shows that token.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ossbridge.h"

namespace {

bool loggedIn = false;

std::string Env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "(unset)";
}

void Record(const std::string &line) {
    const char *path = std::getenv("OSSBRIDGE_RECORD_FILE");
    if (!path) return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// "match", "other" or "(unset)": the token compared, never written.
std::string TokenSeen() {
    const char *token = std::getenv("OSSBRIDGE_SECURITY_TOKEN");
    if (!token) return "(unset)";
    const char *expected = std::getenv("OSSBRIDGE_RECORD_TOKEN");
    return expected && std::strcmp(token, expected) == 0 ? "match" : "other";
}

bool CommandLineShowsToken() {
    const char *expected = std::getenv("OSSBRIDGE_RECORD_TOKEN");
    if (!expected || !*expected) return false;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str().find(expected) != std::string::npos;
}

}  // namespace

extern "C" {

OSSBRIDGE_API int OSSBRIDGE_CALL Login_Oss(const char *id, const char *secret) {
    Record(std::string("Login_Oss id=") + id + " secret=" + (*secret ? "given" : "empty") +
           " token=" + TokenSeen() +
           " cmdline-shows-token=" + (CommandLineShowsToken() ? "yes" : "no"));
    loggedIn = true;
    return OSS_OK;
}

OSSBRIDGE_API int OSSBRIDGE_CALL LogOut_Oss(void) {
    Record("LogOut_Oss");
    loggedIn = false;
    return OSS_OK;
}

OSSBRIDGE_API int OSSBRIDGE_CALL GetObjectUrl(const char *bucket, const char *prefix,
                                              const char *name, char **url) {
    Record(std::string("GetObjectUrl ") + bucket + "," + prefix + "," + name +
           " expires=" + Env("OSSBRIDGE_URL_EXPIRES") + " logged-in=" + (loggedIn ? "1" : "0"));
    std::string address = std::string("http://") + bucket + ".stand-in/" + prefix + name;
    *url = new char[address.size() + 1];
    std::memcpy(*url, address.c_str(), address.size() + 1);
    return OSS_OK;
}

OSSBRIDGE_API int OSSBRIDGE_CALL DownLoadOssFile(const char *url, const char *localPath, int user1,
                                                 int user2, DownloadCallback cb) {
    Record(std::string("DownLoadOssFile ") + url + " logged-in=" + (loggedIn ? "1" : "0"));
    std::ofstream(localPath, std::ios::binary) << "stand-in";
    cb(user1, user2, 0, 0, OSS_DOWNLOAD_RUNNING);
    cb(user1, user2, 0, 0, OSS_DOWNLOAD_COMPLETE);
    return OSS_OK;
}

// The rest only answer as a library without a login would.
OSSBRIDGE_API int OSSBRIDGE_CALL GetBucketList(int, int, ListCallback) { return OSS_NOT_LOGGED; }
OSSBRIDGE_API int OSSBRIDGE_CALL GetObjectList(const char *, const char *, int, int, ListCallback) {
    return OSS_NOT_LOGGED;
}
OSSBRIDGE_API int OSSBRIDGE_CALL UpLoadOssFile(const char *, const char *, const char *,
                                               const char *, int, int, UploadCallback) {
    return OSS_NOT_LOGGED;
}
OSSBRIDGE_API int OSSBRIDGE_CALL StopOssActive(void) { return OSS_NOT_LOGGED; }
OSSBRIDGE_API int OSSBRIDGE_CALL ReSetOssWork(void) { return OSS_NOT_LOGGED; }
OSSBRIDGE_API int OSSBRIDGE_CALL DeleteOssFile(const char *, const char *, const char *, int, int,
                                               DeleteCallback) {
    return OSS_NOT_LOGGED;
}

}  // extern "C"
