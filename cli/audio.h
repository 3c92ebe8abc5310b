// A song's music as audio: a General MIDI synthesizer plays the music records straight from the
// song, and the sound is encoded as it is made (Ogg Vorbis, FLAC, WAV or MP3) into a MidiSink.
// Builds without audio (MELDRIX_AUDIO=OFF) have the same interface and render nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"

namespace meldrix::cli {

enum class AudioFormat { Ogg, Flac, Wav, Mp3 };

namespace audio_detail {
struct NamedFormat {
    std::string_view name;
    AudioFormat format;
};
inline constexpr std::array<NamedFormat, 4> FORMATS{{
    {"ogg", AudioFormat::Ogg}, {"flac", AudioFormat::Flac}, {"wav", AudioFormat::Wav}, {"mp3", AudioFormat::Mp3}}};
}  // namespace audio_detail

// The format of a name as a user gives it: "ogg", "flac", "wav" or "mp3", in any case.
inline std::optional<AudioFormat> audioFormatNamed(std::string_view name) {
    for (const audio_detail::NamedFormat& known : audio_detail::FORMATS) {
        const bool same = std::equal(name.begin(), name.end(), known.name.begin(), known.name.end(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
        if (same) return known.format;
    }
    return std::nullopt;
}

// The file name extension of a format, with its dot: ".ogg", ".flac", ".wav", ".mp3".
inline std::string_view extensionOf(AudioFormat format) {
    switch (format) {
    case AudioFormat::Ogg: return ".ogg";
    case AudioFormat::Flac: return ".flac";
    case AudioFormat::Wav: return ".wav";
    case AudioFormat::Mp3: return ".mp3";
    }
    return ".ogg";
}

// Whether this build renders audio at all.
bool audioInThisBuild();

inline constexpr std::string_view DEFAULT_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The audio's sample rate, and what sounds on after the song's end so that the last notes and
// the reverb fade out rather than stop dead.
inline constexpr std::int64_t AUDIO_SAMPLE_RATE = 44100;
inline constexpr std::int64_t AUDIO_TAIL_FRAMES = 2 * AUDIO_SAMPLE_RATE;

// The audio frame nearest a time in microseconds: exact, with no drift however long the song,
// and no overflow for any time a song reaches.
constexpr std::int64_t audioFrameAt(std::int64_t microseconds) {
    constexpr std::int64_t SECOND = 1000000;
    return microseconds / SECOND * AUDIO_SAMPLE_RATE + (microseconds % SECOND * AUDIO_SAMPLE_RATE + SECOND / 2) / SECOND;
}

// The frames a song's audio holds: up to its end, then the tail.
inline std::int64_t audioFramesOf(const Song& song) {
    return audioFrameAt(microsecondsAt(song.lengthTicks())) + AUDIO_TAIL_FRAMES;
}

// A General MIDI synthesizer with one soundfont loaded: one per worker thread (it is not to be
// shared between threads), reused song after song.
class Synthesizer {
public:
    // Loads the soundfont; nullptr and `whyNot` set to a short reason for a user ("missing",
    // "not a soundfont", "cut short", ...: lower case, no file name) when it cannot be used.
    // Prints nothing, whatever the file holds.
    static std::unique_ptr<Synthesizer> load(const std::string& soundfontPath, std::string& whyNot);

    ~Synthesizer();
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    // Renders the song's music into `out` in `format`, block by block as it is encoded (memory
    // stays flat whatever the song's length), from time 0 to audioFramesOf(song) frames of 44.1
    // kHz stereo. Channels whose bit is set in `mutedChannels` (bit n = channel n, 0-15) are
    // silent. False if a write to `out` failed; `out` then holds nothing usable.
    bool render(const Song& song, AudioFormat format, MidiSink& out, std::uint16_t mutedChannels = 0);

    struct Engine;  // the synthesizer library's state, which only load() makes
    explicit Synthesizer(std::unique_ptr<Engine> engine);

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace meldrix::cli
