// A host that loads the library with dlopen, starts requests that the
// service keeps waiting, and leaves while they are in flight:
//   exiting_host LIBRARY MODE STATUS LOCALFILE
// MODE "exit" calls exit(STATUS), "unload" dlcloses the library first,
// "return" returns STATUS from main, "logout-unload" logs out, unloads and
// returns. Prints "started" once every request is under way, then waits for
// a byte (or the end) on its standard input before it leaves: the test sends
// it once the service holds every request.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ossbridge.h"

namespace {

void OSSBRIDGE_CALL OnList(int, int, const char *) {}
void OSSBRIDGE_CALL OnUpload(int, int, int, int, int) {}

template <class F> F Find(void *library, const char *name) {
    void *symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "no export %s\n", name);
        std::_Exit(90);
    }
    return reinterpret_cast<F>(symbol);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) return 91;
    const char *mode = argv[2];
    int status = std::atoi(argv[3]);
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 92;
    }
    auto login = Find<decltype(&Login_Oss)>(library, "Login_Oss");
    auto logout = Find<decltype(&LogOut_Oss)>(library, "LogOut_Oss");
    auto buckets = Find<decltype(&GetBucketList)>(library, "GetBucketList");
    auto list = Find<decltype(&GetObjectList)>(library, "GetObjectList");
    auto upload = Find<decltype(&UpLoadOssFile)>(library, "UpLoadOssFile");
    if (login("test-id", "test-secret") != 0) return 93;
    if (buckets(1, 2, OnList) != 0 || list("life", "", 1, 2, OnList) != 0 ||
        upload("life", "", argv[4], "up.bin", 1, 2, OnUpload) != 0) {
        return 94;
    }
    std::printf("started\n");
    std::fflush(stdout);
    char go = 0;
    if (read(STDIN_FILENO, &go, 1) < 0) return 95;
    if (std::strcmp(mode, "exit") == 0) std::exit(status);
    if (std::strcmp(mode, "unload") == 0) {
        dlclose(library);
        std::exit(status);
    }
    if (std::strcmp(mode, "logout-unload") == 0) {
        logout();
        dlclose(library);
    }
    return status;
}
