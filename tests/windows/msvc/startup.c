/* The hosts' entry point. There is no start-up code of Microsoft's runtime:
 * main gets its arguments from the C runtime DLL, and its status ends the
 * process through that DLL's exit, which flushes standard output. */
#include "runtime.h"

int main(int argc, char **argv);

void __cdecl HostStartup(void) {
    int argc = 0, startInfo = 0;
    char **argv = 0, **env = 0;
    __getmainargs(&argc, &argv, &env, 0, &startInfo);
    exit(main(argc, argv));
}
