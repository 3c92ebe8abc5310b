/*
 * Implements OutputFile's sink. Bytes for a replaceable target go to a temporary file made on the
 * first write; for any other target they are held in memory until writeHeld sends them. Once a
 * write fails, failed_ stays set, every later call refuses, and finish removes the temporary file.
 */
#include "output_file.h"

#include <algorithm>

namespace meldrix::cli {

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (failed_) return false;
    if (!target_.replaceable) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (!temporary_) {
        temporary_ = files_.createTemporary(target_);
        // Assigning inside the negation records the failure and returns false in one step.
        if (!temporary_) return !(failed_ = true);
    }
    if (!files_.write(*temporary_, bytes)) failed_ = true;
    return !failed_;
}

bool OutputFile::rewrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (failed_) return false;
    if (!target_.replaceable) {
        // Offset is checked before the remaining length, so offset plus size cannot overflow: with
        // 10 bytes held, offset 8 and 4 bytes, 4 > 2 refuses.
        if (offset > held_.size() || bytes.size() > held_.size() - offset) return !(failed_ = true);
        std::copy(bytes.begin(), bytes.end(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    if (!temporary_ || !files_.writeAt(*temporary_, offset, bytes)) failed_ = true;
    return !failed_;
}

bool OutputFile::finish(Flush flush) {
    if (failed_) {
        discard();
        return false;
    }
    // A second finish returns true without closing the file again.
    if (!target_.replaceable || finished_) return true;
    if (!temporary_ && !write({})) return false;  // an empty file still replaces the target
    if (!files_.close(*temporary_, flush)) {
        failed_ = true;
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::writeHeld() {
    if (failed_ || target_.replaceable) return false;
    std::optional<OpenFile> direct = files_.openDirect(target_);
    if (!direct) return false;
    const bool written = files_.write(*direct, held_);
    // The handle is closed even after a failed write, and the result is false if either step
    // failed.
    return files_.close(*direct, Flush::Now) && written;
}

void OutputFile::discard() {
    if (!temporary_) return;
    files_.discard(*temporary_);
    temporary_.reset();
}

}  // namespace meldrix::cli
