// The audio files of a song, rendered by the run's synthesizers.
#include "song_audio.h"

#include <algorithm>

namespace meldrix::cli {

std::shared_ptr<Synthesizers> Synthesizers::load(const std::string& soundfont, unsigned most, std::string& whyNot) {
    std::unique_ptr<Synthesizer> first = Synthesizer::load(soundfont, whyNot);
    if (!first) return nullptr;
    return std::make_shared<Synthesizers>(soundfont, std::max(most, 1u), std::move(first));
}

Synthesizers::Synthesizers(std::string soundfont, unsigned most, std::unique_ptr<Synthesizer> first)
    : soundfont_(std::move(soundfont)), most_(most) {
    idle_.push_back(std::move(first));
}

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
    lock.unlock();
    std::string whyNot;
    std::unique_ptr<Synthesizer> loaded = Synthesizer::load(soundfont_, whyNot);
    if (!loaded) {
        const std::lock_guard<std::mutex> relock(mutex_);
        --loaded_;
    }
    return Lent(*this, std::move(loaded));
}

void Synthesizers::giveBack(std::unique_ptr<Synthesizer> synthesizer) {
    if (!synthesizer) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(synthesizer));
    }
    returned_.notify_one();
}

bool SongAudio::finish() {
    rendered_.assign(outputs_.size(), false);
    const auto wanted = [](const Output& output) { return output.onlyIf == nullptr || *output.onlyIf; };
    if (song_ == nullptr || std::none_of(outputs_.begin(), outputs_.end(), wanted)) return true;
    const Synthesizers::Lent synthesizer = synthesizers_.borrow();
    bool written = true;
    for (std::size_t index = 0; index < outputs_.size(); ++index) {
        const Output& output = outputs_[index];
        if (!wanted(output)) continue;
        if (synthesizer.get() == nullptr) return false;
        std::uint16_t muted = 0;
        if (output.withoutMelody && melody_ && melody_->found()) muted = static_cast<std::uint16_t>(1u << melody_->channel);
        rendered_[index] = synthesizer.get()->render(*song_, output.format, *output.sink, muted);
        written = rendered_[index] && written;
    }
    return written;
}

}  // namespace meldrix::cli
