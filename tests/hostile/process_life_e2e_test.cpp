// A host that exits or unloads the library while requests are still in
// flight ends with its own exit status: no crash in the library's threads
// or in static destruction.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/service_test.h"

namespace {

using ossbridge_e2e::FaultRule;

class ProcessLife : public ossbridge_e2e::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // Every request waits at the service until the client gives up.
        FaultRule stall;
        stall.times = 0;
        stall.action = FaultRule::Action::kStall;
        ASSERT_TRUE(service().AddFault(stall));
        // A name of its own: the pid repeats across runs in process namespaces.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ossbridge-life-XXXXXX").string();
        int fd = ::mkstemp(&pattern[0]);
        ASSERT_GE(fd, 0);
        ::close(fd);
        file_ = pattern;
        std::ofstream(file_, std::ios::binary) << std::string(3 << 20, 'x');
    }
    void TearDown() override {
        std::filesystem::remove(file_);
        LocalServiceTest::TearDown();
    }

    // The host's wait status.
    int RunHost(const char *mode, int status) {
        pid_t child = ::fork();
        if (child == 0) {
            std::string code = std::to_string(status);
            ::execl(OSSBRIDGE_EXITING_HOST, OSSBRIDGE_EXITING_HOST, OSSBRIDGE_LIBRARY, mode,
                    code.c_str(), file_.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int waited = -1;
        ::waitpid(child, &waited, 0);
        return waited;
    }

    std::filesystem::path file_;
};

struct Exit {
    const char *mode;
    int status;
};

TEST_F(ProcessLife, HostLeavingWithRequestsInFlightExitsWithItsOwnStatus) {
    for (const Exit &exit : {Exit{"exit", 42}, Exit{"unload", 43}, Exit{"return", 44},
                             Exit{"logout-unload", 45}, Exit{"exit", 0}}) {
        SCOPED_TRACE(exit.mode);
        int waited = RunHost(exit.mode, exit.status);
        ASSERT_TRUE(WIFEXITED(waited)) << "ended by signal " << (WIFSIGNALED(waited) ? WTERMSIG(waited) : 0);
        EXPECT_EQ(WEXITSTATUS(waited), exit.status);
    }
    // The requests did reach the service, so they were in flight.
    EXPECT_GE(service().Requests().size(), 5u);
}

}  // namespace
