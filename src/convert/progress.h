#pragma once

#include <cstdint>

#include "meldrix/meldrix.h"

namespace meldrix {

// Counts the records a conversion converts and tells the observer after every
// PROGRESS_RECORDS of them.
class Progress {
public:
    // firstRecord: the records converted before, by an earlier call on the same section.
    Progress(Observer& observer, Section section, std::uint64_t firstRecord = 0)
        : observer_(observer),
          section_(section),
          records_(firstRecord),
          untilReport_(PROGRESS_RECORDS - firstRecord % PROGRESS_RECORDS) {}

    void recordConverted() {
        ++records_;
        if (--untilReport_ == 0) {
            observer_.recordsConverted(section_, records_);
            untilReport_ = PROGRESS_RECORDS;
        }
    }
    // Counts records converted up to `records` in all, each as recordConverted does.
    void advanceTo(std::uint64_t records) {
        while (records_ < records) recordConverted();
    }
    std::uint64_t records() const { return records_; }

private:
    Observer& observer_;
    Section section_;
    std::uint64_t records_;
    std::uint64_t untilReport_;
};

}  // namespace meldrix
