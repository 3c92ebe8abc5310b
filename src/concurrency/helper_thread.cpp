#include "concurrency/helper_thread.h"

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace meldrix {

static_assert(std::is_same_v<pthread_t, unsigned long>, "a pthread_t is kept as an unsigned long");

// What the new thread needs: its work and the processors it may move to once started.
struct HelperThread::Start {
    std::function<void()> work;
    cpu_set_t allowed;
};

namespace {

void* runHelper(void* argument) {
    std::unique_ptr<HelperThread::Start> start(static_cast<HelperThread::Start*>(argument));
    pthread_setaffinity_np(pthread_self(), sizeof start->allowed, &start->allowed);
    start->work();
    return nullptr;
}

// The processors this process may use.
cpu_set_t allowedProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_ZERO(&allowed);
    return allowed;
}

// The processors attributes that keep a new thread off this thread's processor, when any other
// is allowed.
struct StartAttributes {
    explicit StartAttributes(const cpu_set_t& allowed) {
        pthread_attr_init(&attributes);
        cpu_set_t others = allowed;
        const int current = sched_getcpu();
        if (current >= 0 && current < CPU_SETSIZE) CPU_CLR(static_cast<std::size_t>(current), &others);
        if (CPU_COUNT(&others) > 0) pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
    }
    ~StartAttributes() { pthread_attr_destroy(&attributes); }
    StartAttributes(const StartAttributes&) = delete;
    StartAttributes& operator=(const StartAttributes&) = delete;
    pthread_attr_t attributes;
};

}  // namespace

bool HelperThread::worthStarting() {
    const char* threads = std::getenv(THREADS_VARIABLE);
    if (threads != nullptr && std::string_view(threads) == "1") return false;
    const cpu_set_t allowed = allowedProcessors();
    return CPU_COUNT(&allowed) > 1;
}

HelperThread::HelperThread(std::function<void()> work) : thread_(0) {
    auto start = std::make_unique<Start>(Start{std::move(work), allowedProcessors()});
    const StartAttributes attributes(start->allowed);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes.attributes, runHelper, start.get());
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start a helper thread");
    start.release();  // the new thread owns it now
    thread_ = thread;
}

HelperThread::~HelperThread() { pthread_join(thread_, nullptr); }

}  // namespace meldrix
