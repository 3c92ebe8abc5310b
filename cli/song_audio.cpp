// The audio files of a song, rendered by the run's synthesizers.
#include "song_audio.h"

#include <algorithm>

namespace meldrix::cli {

// The first synthesizer is loaded before the pool exists, and a `most` of 0 becomes 1, so borrow
// always has at least one slot to lend or wait for.
std::shared_ptr<Synthesizers> Synthesizers::load(const std::string& soundfont, unsigned most, std::string& whyNot) {
    std::unique_ptr<Synthesizer> first = Synthesizer::load(soundfont, whyNot);
    if (!first) return nullptr;
    return std::make_shared<Synthesizers>(soundfont, std::max(most, 1u), std::move(first));
}

Synthesizers::Synthesizers(std::string soundfont, unsigned most, std::unique_ptr<Synthesizer> first)
    : soundfont_(std::move(soundfont)), most_(most) {
    idle_.push_back(std::move(first));
}

// Takes an idle synthesizer if there is one; otherwise, while fewer than most_ are loaded, it
// claims a slot for a new one; otherwise it waits until giveBack returns one.
Synthesizers::Lent Synthesizers::borrow() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            std::unique_ptr<Synthesizer> synthesizer = std::move(idle_.back());
            idle_.pop_back();
            return Lent(*this, std::move(synthesizer));
        }
        if (loaded_ < most_) break;
        returned_.wait(lock);
    }
    // Another one, loaded outside the lock: the others go on meanwhile.
    ++loaded_;
    // loaded_ was raised before unlocking, so other borrowers already count this slot as taken
    // while the soundfont loads.
    lock.unlock();
    std::string whyNot;
    std::unique_ptr<Synthesizer> loaded = Synthesizer::load(soundfont_, whyNot);
    // A failed load frees its slot again; the Lent then holds nullptr, which finish reports as
    // false and giveBack ignores.
    if (!loaded) {
        const std::lock_guard<std::mutex> relock(mutex_);
        --loaded_;
    }
    return Lent(*this, std::move(loaded));
}

void Synthesizers::giveBack(std::unique_ptr<Synthesizer> synthesizer) {
    // An empty Lent returns nothing to the pool.
    if (!synthesizer) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(synthesizer));
    }
    // Notifying after the lock is released lets the woken borrower take the mutex at once.
    returned_.notify_one();
}

namespace {

// Hands every byte to each of several files: audio that two files hold alike is rendered once.
class TeeSink final : public MidiSink {
public:
    explicit TeeSink(std::vector<MidiSink*> sinks) : sinks_(std::move(sinks)) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        // all_of stops at the first sink that fails, so the sinks after it do not receive those
        // bytes.
        return std::all_of(sinks_.begin(), sinks_.end(), [&](MidiSink* sink) { return sink->write(bytes); });
    }
    bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return std::all_of(sinks_.begin(), sinks_.end(), [&](MidiSink* sink) { return sink->rewrite(offset, bytes); });
    }

private:
    std::vector<MidiSink*> sinks_;
};

}  // namespace

bool SongAudio::finish() {
    // Every finish starts with all outputs marked unrendered, one entry per output.
    rendered_.assign(outputs_.size(), false);
    const auto wanted = [](const Output& output) { return output.onlyIf == nullptr || *output.onlyIf; };
    // With no song, or no output wanted, nothing is borrowed and finish succeeds.
    if (song_ == nullptr || std::none_of(outputs_.begin(), outputs_.end(), wanted)) return true;
    const Synthesizers::Lent synthesizer = synthesizers_.borrow();
    if (synthesizer.get() == nullptr) return false;
    // The channels an output leaves out: the melody's for the instrumental, none otherwise. A
    // song without a melody found has an instrumental that is its mix, rendered with it.
    const auto mutedBy = [&](const Output& output) {
        const bool leavesOutMelody = output.withoutMelody && melody_ && melody_->found();
        // The channel becomes a one-bit mask: a melody on channel 3 gives 1 << 3 = 8.
        return leavesOutMelody ? static_cast<std::uint16_t>(1u << melody_->channel) : std::uint16_t{0};
    };
    std::vector<bool> done(outputs_.size(), false);
    bool written = true;
    for (std::size_t index = 0; index < outputs_.size(); ++index) {
        if (done[index] || !wanted(outputs_[index])) continue;
        const AudioFormat format = outputs_[index].format;
        const std::uint16_t muted = mutedBy(outputs_[index]);
        std::vector<std::size_t> alike;
        // Outputs before index are already done, so the search starts at index; an output joins
        // the group only if its format and muted mask match.
        for (std::size_t other = index; other < outputs_.size(); ++other) {
            const Output& output = outputs_[other];
            if (wanted(output) && output.format == format && mutedBy(output) == muted) alike.push_back(other);
        }
        std::vector<MidiSink*> sinks;
        for (std::size_t other : alike) sinks.push_back(outputs_[other].sink);
        TeeSink tee(std::move(sinks));
        // Each group is rendered once through the TeeSink, and its outcome is recorded for every
        // output in the group.
        const bool rendered = synthesizer.get()->render(*song_, format, tee, muted);
        for (std::size_t other : alike) {
            done[other] = true;
            rendered_[other] = rendered;
        }
        // One failed group makes the result false, but the loop still renders the remaining
        // groups.
        written = rendered && written;
    }
    return written;
}

}  // namespace meldrix::cli
