// A host that exits or unloads the library while requests are still in
// flight ends with its own exit status: no crash in the library's threads
// or in static destruction.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/scratch_folder.h"
#include "support/service_test.h"

namespace {

using ossbridge_e2e::FaultRule;
using namespace std::chrono_literals;

// How long the host's requests may take to reach the service: a hang
// guard, not a speed check.
constexpr std::chrono::milliseconds kReachBound = 120s;

class ProcessLife : public ossbridge_e2e::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // Every request waits at the service until the client gives up.
        FaultRule stall;
        stall.times = 0;
        stall.action = FaultRule::Action::kStall;
        ASSERT_TRUE(service().AddFault(stall));
        file_ = scratch_.Write("up.bin", std::string(3 << 20, 'x'));
    }

    // The host's wait status. The host leaves once the service holds its
    // three requests (bucket list, listing, the upload's existence check).
    int RunHost(const char *mode, int status) {
        int toHost[2], fromHost[2];
        if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0) return -1;
        std::size_t before = service().Requests().size();
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(toHost[0], STDIN_FILENO);
            ::dup2(fromHost[1], STDOUT_FILENO);
            for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]}) ::close(fd);
            std::string code = std::to_string(status);
            ::execl(OSSBRIDGE_EXITING_HOST, OSSBRIDGE_EXITING_HOST, OSSBRIDGE_LIBRARY, mode,
                    code.c_str(), file_.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(toHost[0]);
        ::close(fromHost[1]);
        std::string said;
        char chunk[64];
        ssize_t n;
        while (said.find('\n') == std::string::npos &&
               (n = ::read(fromHost[0], chunk, sizeof chunk)) > 0) {
            said.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fromHost[0]);
        EXPECT_EQ(said, "started\n") << "the host did not start its requests";
        EXPECT_TRUE(service().WaitForRequests(before + 3, kReachBound))
            << "the requests did not reach the service";
        if (::write(toHost[1], "g", 1) != 1) ADD_FAILURE() << "cannot tell the host to leave";
        ::close(toHost[1]);
        int waited = -1;
        ::waitpid(child, &waited, 0);
        return waited;
    }

    testsupport::ScratchFolder scratch_;
    std::string file_;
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
        ASSERT_TRUE(WIFEXITED(waited))
            << "ended by signal " << (WIFSIGNALED(waited) ? WTERMSIG(waited) : 0);
        EXPECT_EQ(WEXITSTATUS(waited), exit.status);
    }
    // Every host's requests reached the service, so they were in flight.
    EXPECT_GE(service().Requests().size(), 15u);
}

}  // namespace
