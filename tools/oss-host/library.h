#pragma once

#include <string>

#include "ossbridge.h"

// The library's exports, looked up by name after dlopen, as any host does.
struct Library {
    int(OSSBRIDGE_CALL *Login_Oss)(const char *, const char *) = nullptr;
    int(OSSBRIDGE_CALL *LogOut_Oss)() = nullptr;
    int(OSSBRIDGE_CALL *GetBucketList)(int, int, ListCallback) = nullptr;
    int(OSSBRIDGE_CALL *GetObjectList)(const char *, const char *, int, int,
                                       ListCallback) = nullptr;
    int(OSSBRIDGE_CALL *GetObjectUrl)(const char *, const char *, const char *, char **) = nullptr;
    int(OSSBRIDGE_CALL *UpLoadOssFile)(const char *, const char *, const char *, const char *, int,
                                       int, UploadCallback) = nullptr;
    int(OSSBRIDGE_CALL *StopOssActive)() = nullptr;
    int(OSSBRIDGE_CALL *ReSetOssWork)() = nullptr;
    int(OSSBRIDGE_CALL *DeleteOssFile)(const char *, const char *, const char *, int, int,
                                       DeleteCallback) = nullptr;
    int(OSSBRIDGE_CALL *DownLoadOssFile)(const char *, const char *, int, int,
                                         DownloadCallback) = nullptr;
};

// Loads the library from `path` (empty: beside this program, then the system
// search path). On failure returns false and says why in `error`.
bool LoadLibrary(const std::string &path, Library &library, std::string &error);
