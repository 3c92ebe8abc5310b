#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace meldrix {

// How far a decode has got, for a thread that reads a section while another one decodes it.
//
// The decoding thread says where the section starts, then from time to time how many bytes are
// decoded for good (they are never written again), and at last that it has ended. A reader may
// read the bytes below the count it was given; once the decode has ended the count is final
// (and no longer of interest: the section itself is ready).
class DecodeProgress {
public:
    // Blocks until at least `bytes` bytes are decoded or the decode has ended, and returns the
    // bytes decoded then.
    std::size_t waitFor(std::size_t bytes) const {
        std::uint64_t seen = state_.load(std::memory_order_acquire);
        while ((seen & ENDED) == 0 && (seen & COUNT) < bytes) {
            state_.wait(seen, std::memory_order_acquire);
            seen = state_.load(std::memory_order_acquire);
        }
        return static_cast<std::size_t>(seen & COUNT);
    }
    bool ended() const { return (state_.load(std::memory_order_acquire) & ENDED) != 0; }
    // The section's first byte. Valid once waitFor has returned a count above 0.
    const std::uint8_t* start() const { return start_; }

    // For the decoding thread: where the section starts (before any count), each new count, and
    // the end.
    void begin(const std::uint8_t* start) { start_ = start; }
    void publish(std::size_t decoded) {
        state_.store((state_.load(std::memory_order_relaxed) & ENDED) | (decoded & COUNT), std::memory_order_release);
        state_.notify_all();
    }
    void end() {
        state_.fetch_or(ENDED, std::memory_order_release);
        state_.notify_all();
    }

private:
    static constexpr std::uint64_t ENDED = std::uint64_t{1} << 63;
    static constexpr std::uint64_t COUNT = ENDED - 1;
    const std::uint8_t* start_ = nullptr;
    std::atomic<std::uint64_t> state_{0};  // the count, and the ENDED bit
};

}  // namespace meldrix
