// A signal that comes while a temporary file is being made: the file the handler knows by name
// but that does not exist yet must still be gone when the program has ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/run_program.h"
#include "system.h"

namespace meldrix::testing {
namespace {

// In a child process: makes a temporary file for `target`, with SIGTERM sent to the process
// between naming the file and making it; never returns.
[[noreturn]] void makeTemporaryUnderASignal(const std::string& target, bool withAnotherThread) {
    cli::prepareProcess();
    const std::unique_ptr<cli::PlatformSystem> system = cli::makeSystem();
    if (withAnotherThread) {
        // A thread with the signal not blocked: the handler runs there while the file is made.
        std::thread([] {
            while (true) ::pause();
        }).detach();
    }
    cli::test_hooks::betweenNamingAndCreatingTemporary = [] {
        ::kill(::getpid(), SIGTERM);
        ::usleep(100 * 1000);  // time for the handler to run, if it may
    };
    const std::optional<cli::OutputTarget> output = system->checkOutput(target, "");
    const std::optional<cli::OpenFile> file = output ? system->createTemporary(*output) : std::nullopt;
    // The signal ends the process once the file is made; waiting here never ends in time.
    ::sleep(10);
    ::_exit(file ? 3 : 4);
}

TEST(TemporaryFileSignal, ASignalBetweenNamingAndMakingTheFileStillRemovesIt) {
    for (const bool withAnotherThread : {false, true}) {
        TemporaryFolder folder;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) makeTemporaryUnderASignal(folder / "out.mid", withAnotherThread);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "another thread: " << withAnotherThread;
    }
}

}  // namespace
}  // namespace meldrix::testing
