#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio.h"
#include "meldrix/song.h"

namespace meldrix::cli {

// The most synthesizers a run loads, whatever the songs it converts at once: each holds the
// soundfont in memory, and a render is far quicker than the song it plays.
inline constexpr unsigned MAX_SYNTHESIZERS = 4;

// The synthesizers of a run, each with the soundfont loaded, lent to one song at a time: a run
// never holds more than `most` soundfonts in memory however many songs it converts at once, and
// a song that finds every one lent waits for one.
class Synthesizers {
public:
    // Loads the first synthesizer, so that a soundfont that cannot be used is known before any
    // song is converted: nullptr and `whyNot` set (see Synthesizer::load) then.
    static std::shared_ptr<Synthesizers> load(const std::string& soundfont, unsigned most, std::string& whyNot);

    // A synthesizer lent until the Lent is destroyed; an empty one when none can be loaded.
    class Lent {
    public:
        Lent(Synthesizers& owner, std::unique_ptr<Synthesizer> synthesizer) : owner_(owner), synthesizer_(std::move(synthesizer)) {}
        ~Lent() { owner_.giveBack(std::move(synthesizer_)); }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        Synthesizer* get() const { return synthesizer_.get(); }

    private:
        Synthesizers& owner_;
        std::unique_ptr<Synthesizer> synthesizer_;
    };
    Lent borrow();

    Synthesizers(std::string soundfont, unsigned most, std::unique_ptr<Synthesizer> first);

private:
    void giveBack(std::unique_ptr<Synthesizer> synthesizer);

    const std::string soundfont_;
    const unsigned most_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Synthesizer>> idle_;
    unsigned loaded_ = 1;
};

// The audio files made of a song, fed the song as the conversion reads it and rendered once the
// MIDI file is complete: each sink set gets the song in its format; the instrumental leaves out
// the melody's channel, as the UltraStar song's writer found it (the song as it is when none was
// found). `melody` is set by then: the library finishes its own writers before the caller's.
class SongAudio final : public SongWriter {
public:
    struct Output {
        MidiSink* sink = nullptr;
        AudioFormat format = AudioFormat::Ogg;
        bool withoutMelody = false;
        // When set, rendered only if this is true by then (the UltraStar song was written).
        const bool* onlyIf = nullptr;
    };
    SongAudio(Synthesizers& synthesizers, std::vector<Output> outputs, const std::optional<Melody>& melody)
        : synthesizers_(synthesizers), outputs_(std::move(outputs)), melody_(melody) {}

    void music(const Song& song) override { song_ = &song; }
    bool finish() override;

    // The outputs rendered, by their order when made (false: not asked for, or skipped).
    const std::vector<bool>& rendered() const { return rendered_; }

private:
    Synthesizers& synthesizers_;
    std::vector<Output> outputs_;
    std::vector<bool> rendered_;
    const std::optional<Melody>& melody_;
    const Song* song_ = nullptr;
};

}  // namespace meldrix::cli
