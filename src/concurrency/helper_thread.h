#pragma once

#include <functional>
#include <memory>

namespace meldrix {

// A second thread for work done side by side with this one.
//
// It starts on a processor other than the one this thread runs on, and is free to move once it
// runs: left to itself, the scheduler may queue a new thread behind its busy parent for a whole
// scheduler tick (4 ms here) before moving it to an idle processor.
class HelperThread {
public:
    // Set to 1, keeps every run on one thread: when a collection is converted one run per
    // processor, a second thread only competes with the other runs.
    static constexpr const char* THREADS_VARIABLE = "MELDRIX_THREADS";

    // Whether a helper can run beside this thread: this process may use more than one processor,
    // and the environment does not say MELDRIX_THREADS=1.
    static bool worthStarting();

    // Starts work() on the new thread. work must not throw. Throws std::system_error when no
    // thread can start.
    explicit HelperThread(std::function<void()> work);
    // Waits for work() to end.
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // What the new thread starts from (for the thread's entry function).
    struct Start;

private:
    unsigned long thread_;  // pthread_t
};

}  // namespace meldrix
