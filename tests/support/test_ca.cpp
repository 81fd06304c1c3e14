#include "support/test_ca.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

extern char **environ;

namespace testsupport {

TestCa MakeTestCa(const std::vector<std::string> &names) {
    TestCa ca;
    auto folder = std::make_shared<ScratchFolder>();
    std::vector<std::string> args = {OSSBRIDGE_MAKE_TEST_CA, folder->path()};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("tools/make-test-ca failed");
    }
    ca.caFile = folder->Path("ca.pem");
    ca.server = TlsFiles{folder->Path("server.pem"), folder->Path("server.key")};
    ca.folder = std::move(folder);
    return ca;
}

void TrustOnly(const std::string &caFile) {
    // One for the process, removed when it exits.
    static const ScratchFolder empty;
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    setenv("SSL_CERT_DIR", empty.path().c_str(), 1);
    setenv("CURL_CA_BUNDLE", caFile.c_str(), 1);
}

}  // namespace testsupport
