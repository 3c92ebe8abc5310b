/*
 * Keeps up to TRACK_SLOTS per-slot buffers of encoded delta times and events, each held under
 * maxTrackBytes. Every ordinary append goes through roomFor, and through makeRoom when the fast
 * check fails; a refusal at the limit sets overflowed_, which then stops every later append until
 * clear(). A track can also be built from other tables: keepBlocks moves their blocks here first,
 * and only then can appendKeptBytes point at ranges inside those blocks. segments() gives the
 * writer the bytes in order.
 */
#include "midi/track_table.h"

#include <algorithm>

namespace meldrix {

namespace {

// The room a track starts with: small tracks grow once or not at all.
constexpr std::uint64_t MIN_TRACK_ROOM = 256;

}  // namespace

TrackTable::TrackTable(std::uint64_t maxTrackBytes) : maxTrackBytes_(maxTrackBytes) {}

// The byte limit is kept; only the contents, the count and the flag are reset.
void TrackTable::clear() {
    for (std::optional<TrackBuffer>& entry : slots_) entry.reset();
    trackCount_ = 0;
    overflowed_ = false;
}

// Opening a slot that is already open does nothing, so each slot is counted once.
void TrackTable::openTrack(int slot) {
    if (!inTable(slot)) return;
    std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    if (entry) return;
    entry.emplace();
    ++trackCount_;
}

std::vector<std::span<const std::uint8_t>> TrackBuffer::segments() const {
    std::vector<std::span<const std::uint8_t>> result;
    for (const std::span<const std::uint8_t> earlier : earlier_) {
        if (!earlier.empty()) result.push_back(earlier);
    }
    if (size_ != 0) result.emplace_back(block_.data(), size_);
    return result;
}

// Only roomFor calls this, after it has checked the slot. The test total > maxTrackBytes_ - count
// cannot overflow. With a limit of 100, total 95 and count 6, it refuses because 95 > 94.
TrackBuffer* TrackTable::makeRoom(int slot, std::uint64_t count) {
    std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    const std::uint64_t held = entry ? entry->size_ : 0;
    const std::uint64_t total = entry ? entry->size() : 0;
    if (count > maxTrackBytes_ || total > maxTrackBytes_ - count) {
        overflowed_ = true;
        return nullptr;
    }
    // The buffer is grown before a new slot is counted, so running out of memory leaves no
    // half-made track behind.
    TrackBuffer grown;
    TrackBuffer& target = entry ? *entry : grown;
    // With capacity 256, 250 bytes held and count 10, the block grows to max(260, 512, 256) = 512,
    // and growTo caps that at the limit.
    if (target.capacity() - target.size_ < count) {
        // Doubling keeps appends amortised O(1) per byte.
        growTo(target, std::max({held + count, 2 * static_cast<std::uint64_t>(target.capacity()), MIN_TRACK_ROOM}));
    }
    if (!entry) {
        entry.emplace(std::move(grown));
        ++trackCount_;
    }
    return &*entry;
}

void TrackTable::growTo(TrackBuffer& buffer, std::uint64_t size) {
    // The last block never grows past what the earlier ranges leave under the limit.
    const std::uint64_t wanted = std::min(size, lastBlockLimit(buffer));
    if (wanted <= buffer.capacity()) return;
    buffer.block_.grow(static_cast<std::size_t>(wanted), buffer.size_);
}

bool TrackTable::appendEvent(int slot, std::int64_t delta, TrackEvent event) {
    if (overflowed_ || !inTable(slot)) return false;
    std::array<std::uint8_t, 8> encoded{};  // a delta time of at most 4 bytes, then the event
    std::size_t count = 1;
    // A negative delta passes this test and the next one, so only its low byte is stored: -1
    // becomes FF.
    if (delta > MAX_VARIABLE_LENGTH) {
        // No variable-length quantity carries it: the track cannot be written faithfully.
        overflowed_ = true;
        return false;
    }
    if (delta > 127) {
        // A delta of 200 becomes 81 48, so count is 2 before the event's bytes.
        count = static_cast<std::size_t>(writeVariableLength(delta, encoded.data()));
    } else {
        encoded[0] = static_cast<std::uint8_t>(delta & 0xFF);
    }
    const std::size_t eventBytes = std::min<std::size_t>(event.count, event.bytes.size());
    std::copy_n(event.bytes.begin(), eventBytes, encoded.begin() + static_cast<std::ptrdiff_t>(count));
    count += eventBytes;
    // The whole encoding is built locally first, so a refusal here leaves the buffer untouched.
    TrackBuffer* target = roomFor(slot, count);
    if (target == nullptr) return false;
    std::copy_n(encoded.begin(), count, target->block_.data() + target->size_);
    target->size_ += count;
    return true;
}

bool TrackTable::keepBlocks(int slot, TrackTable& from, int fromSlot) {
    if (overflowed_ || !inTable(slot) || !slots_[static_cast<std::size_t>(slot)]) return false;
    if (!inTable(fromSlot) || !from.slots_[static_cast<std::size_t>(fromSlot)]) return false;
    TrackBuffer& target = *slots_[static_cast<std::size_t>(slot)];
    TrackBuffer& source = *from.slots_[static_cast<std::size_t>(fromSlot)];
    // The only allocation comes before any move, so a throw leaves both tables as they were.
    target.kept_.reserve(target.kept_.size() + source.kept_.size() + 1);  // the one step that may throw
    for (ByteBlock& block : source.kept_) target.kept_.push_back(std::move(block));
    target.kept_.push_back(std::move(source.block_));
    // The source's ranges are dropped, but its slot stays filled, so the other table's trackCount
    // does not change.
    source = TrackBuffer();
    return true;
}

bool TrackTable::appendKeptBytes(int slot, std::span<const std::uint8_t> bytes) {
    if (overflowed_ || !inTable(slot) || !slots_[static_cast<std::size_t>(slot)]) return false;
    TrackBuffer& target = *slots_[static_cast<std::size_t>(slot)];
    const auto inBlock = [&bytes](const ByteBlock& block) {
        // Compared as addresses: the range may lie in any block, or in none.
        const auto first = reinterpret_cast<std::uintptr_t>(bytes.data());
        const auto start = reinterpret_cast<std::uintptr_t>(block.data());
        // The range must lie wholly inside one kept block. An empty range may start at a block's
        // end. The last block is not searched.
        return block.data() != nullptr && first >= start && first - start <= block.size() &&
               bytes.size() <= block.size() - (first - start);
    };
    if (std::none_of(target.kept_.begin(), target.kept_.end(), inBlock)) return false;
    if (bytes.size() > maxTrackBytes_ || target.size() > maxTrackBytes_ - bytes.size()) {
        overflowed_ = true;
        return false;
    }
    // An empty range that passes the checks is accepted without changing anything.
    if (bytes.empty()) return true;
    // The steps that may throw come first.
    target.earlier_.reserve(target.earlier_.size() + 2);
    if (target.size_ != 0) target.kept_.reserve(target.kept_.size() + 1);
    // The last block's bytes must come before the new range. They become a kept range, and block_
    // is left moved-from, so the next append has to make a new block through makeRoom.
    if (target.size_ != 0) {
        // The last block's bytes come before the range: they become a kept range themselves.
        target.earlier_.emplace_back(target.block_.data(), target.size_);
        target.earlierSize_ += target.size_;
        target.kept_.push_back(std::move(target.block_));
        target.size_ = 0;
    }
    target.earlier_.push_back(bytes);
    target.earlierSize_ += bytes.size();
    return true;
}

const TrackBuffer* TrackTable::buffer(int slot) const {
    if (!inTable(slot)) return nullptr;
    const std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    return entry ? &*entry : nullptr;
}

std::span<std::uint8_t> TrackTable::quickRoom(int slot) {
    if (overflowed_ || !inTable(slot)) return {};
    std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    if (!entry || entry->block_.data() == nullptr) return {};
    // The span's length is capped both by the room held and by the byte limit.
    return {entry->block_.data() + entry->size_, freeRoom(*entry)};
}

void TrackTable::appendWritten(int slot, std::size_t count) {
    if (count == 0 || overflowed_ || !inTable(slot)) return;
    std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    // Clamping keeps size_ within capacity and the limit even when the caller passes too large a
    // count.
    if (entry) entry->size_ += std::min(count, freeRoom(*entry));
}

void TrackTable::reserve(int slot, std::uint64_t bytes) {
    if (!inTable(slot)) return;
    std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    if (!entry) return;
    const std::uint64_t total = entry->size();
    // With a limit of 1000, 900 bytes held and 500 requested, the last block grows to size_ + 100.
    growTo(*entry, entry->size_ + std::min(bytes, maxTrackBytes_ - std::min(total, maxTrackBytes_)));
}

void TrackTable::release(int slot) {
    if (!inTable(slot)) return;
    std::optional<TrackBuffer>& entry = slots_[static_cast<std::size_t>(slot)];
    // The slot stays filled so the count holds.
    if (entry) *entry = TrackBuffer();
}

}  // namespace meldrix
