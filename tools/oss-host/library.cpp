#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

std::string ProgramDir() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

template <class Fn> bool Bind(void *handle, const char *name, Fn &slot, std::string &error) {
    void *symbol = dlsym(handle, name);
    if (!symbol) {
        error = std::string("the library has no export ") + name;
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool LoadLibrary(const std::string &path, Library &library, std::string &error) {
    void *handle = nullptr;
    if (!path.empty()) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        // A build tree puts the library in ../lib beside bin/.
        handle = dlopen((ProgramDir() + "/../lib/libossbridge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) handle = dlopen("libossbridge.so", RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        const char *why = dlerror();
        error = why ? why : "cannot load libossbridge.so";
        return false;
    }
    // The library stays loaded for the life of the process.
    return Bind(handle, "Login_Oss", library.Login_Oss, error) &&
           Bind(handle, "LogOut_Oss", library.LogOut_Oss, error) &&
           Bind(handle, "GetBucketList", library.GetBucketList, error) &&
           Bind(handle, "GetObjectList", library.GetObjectList, error) &&
           Bind(handle, "GetObjectUrl", library.GetObjectUrl, error) &&
           Bind(handle, "UpLoadOssFile", library.UpLoadOssFile, error) &&
           Bind(handle, "StopOssActive", library.StopOssActive, error) &&
           Bind(handle, "ReSetOssWork", library.ReSetOssWork, error) &&
           Bind(handle, "DeleteOssFile", library.DeleteOssFile, error) &&
           Bind(handle, "DownLoadOssFile", library.DownLoadOssFile, error);
}
