/* A host written in C, built against an installed library: logs in, asks
 * for an object's address and logs out, all without the network.
 *   c_host EXPECTED_ADDRESS
 * Exits 0 when every answer is the expected one. */
#include <stdio.h>
#include <string.h>

#include "ossbridge.h"

int main(int argc, char **argv) {
    char *url = NULL;
    if (argc != 2) return 2;
    if (Login_Oss("id", "secret") != OSS_OK) return 3;
    if (Login_Oss("id", "secret") != OSS_ALREADY_LOGGED) return 4;
    if (GetObjectUrl("bkt", "dir/", "a.txt", &url) != OSS_OK || url == NULL) return 5;
    printf("%s\n", url);
    if (strcmp(url, argv[1]) != 0) return 6;
    /* The array came from new[]; a C host cannot give it back, and this
     * process ends here. */
    if (LogOut_Oss() != OSS_OK) return 7;
    return 0;
}
