// Songs rendered as audio by the real synthesizer and soundfont, decoded back with libsndfile:
// when a note sounds, how long the audio lasts, muted channels, sinks that fail, soundfonts that
// cannot be used, and a long song streaming through small writes.
#include "audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/song_builder.h"

namespace meldrix::cli {
namespace {

using testing::addMusicRecord;
using testing::TemporaryFolder;

constexpr int RATE = 44100;
constexpr AudioFormat ALL_FORMATS[] = {AudioFormat::Ogg, AudioFormat::Flac, AudioFormat::Wav, AudioFormat::Mp3};
constexpr std::uint8_t DRUMS = 0x09;   // channel 10
constexpr std::uint8_t SIDE_STICK = 37;  // a drum kit's short, sharp click

// A tick's time in frames, from the song's tempo (458752 us a quarter of 27 ticks).
double framesAtTick(std::int64_t tick) { return static_cast<double>(tick) * 458752.0 / 27.0 / 1e6 * RATE; }

// ---- Sinks

// Keeps what is written, as a file would.
class MemorySink final : public MidiSink {
public:
    bool write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        ++writes;
        largestWrite = std::max(largestWrite, data.size());
        return true;
    }
    bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (offset > bytes.size() || data.size() > bytes.size() - offset) return false;
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t writes = 0;
    std::size_t largestWrite = 0;
};

// Counts what is written and keeps nothing.
class CountingSink final : public MidiSink {
public:
    bool write(std::span<const std::uint8_t> data) override {
        ++writes;
        total += data.size();
        largestWrite = std::max(largestWrite, data.size());
        return true;
    }
    bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> data) override { return offset + data.size() <= total; }
    std::uint64_t total = 0;
    std::size_t writes = 0;
    std::size_t largestWrite = 0;
};

// Refuses every write once `appendLimit` bytes are appended, or every rewrite; counts the calls
// that come after its first refusal.
class FailingSink final : public MidiSink {
public:
    FailingSink(std::uint64_t appendLimit, bool refuseRewrites) : limit_(appendLimit), refuseRewrites_(refuseRewrites) {}
    bool write(std::span<const std::uint8_t> data) override {
        if (refused_) ++callsAfterRefusal;
        refused_ = refused_ || total_ + data.size() > limit_;
        total_ += refused_ ? 0 : data.size();
        return !refused_;
    }
    bool rewrite(std::uint64_t, std::span<const std::uint8_t>) override {
        if (refused_) ++callsAfterRefusal;
        refused_ = refused_ || refuseRewrites_;
        return !refused_;
    }
    bool refused() const { return refused_; }
    int callsAfterRefusal = 0;

private:
    std::uint64_t limit_;
    bool refuseRewrites_;
    std::uint64_t total_ = 0;
    bool refused_ = false;
};

// ---- Decoding

struct Audio {
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;  // interleaved, `frames` of them read from `first`
    // The loudest sample of frames [from, to).
    float peak(std::int64_t from, std::int64_t to) const {
        float loudest = 0;
        from = std::max<std::int64_t>(from, 0);
        to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()) / channels);
        for (std::int64_t i = from * channels; i < to * channels; ++i)
            loudest = std::max(loudest, std::abs(samples[static_cast<std::size_t>(i)]));
        return loudest;
    }
    // The first frame at least `fraction` of the loudest sample, or -1.
    std::int64_t onset(float fraction) const {
        const float threshold = fraction * peak(0, frames);
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i]) >= threshold && threshold > 0) return static_cast<std::int64_t>(i) / channels;
        return -1;
    }
};

// libsndfile reading a file held in memory.
struct MemoryFile {
    const std::vector<std::uint8_t>& bytes;
    sf_count_t position = 0;
};

SF_VIRTUAL_IO readingIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* file) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* data) {
        auto& file = *static_cast<MemoryFile*>(data);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : static_cast<sf_count_t>(file.bytes.size());
        file.position = std::clamp<sf_count_t>(base + offset, 0, static_cast<sf_count_t>(file.bytes.size()));
        return file.position;
    };
    io.read = [](void* into, sf_count_t count, void* data) {
        auto& file = *static_cast<MemoryFile*>(data);
        const sf_count_t n = std::min(count, static_cast<sf_count_t>(file.bytes.size()) - file.position);
        std::copy_n(file.bytes.begin() + file.position, n, static_cast<std::uint8_t*>(into));
        file.position += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t{0}; };
    io.tell = [](void* data) { return static_cast<MemoryFile*>(data)->position; };
    return io;
}

// The audio of a file's bytes, `count` frames from frame `first` (all of it by default); an
// audio of 0 channels when libsndfile cannot read it.
Audio decode(const std::vector<std::uint8_t>& bytes, std::int64_t first = 0, std::int64_t count = -1) {
    MemoryFile file{bytes};
    SF_VIRTUAL_IO io = readingIo();
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    Audio audio;
    if (sound == nullptr) return audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.frames = info.frames;
    if (first > 0) sf_seek(sound, first, SEEK_SET);
    const sf_count_t wanted = count < 0 ? info.frames : count;
    audio.samples.resize(static_cast<std::size_t>(wanted * info.channels));
    const sf_count_t got = sf_readf_float(sound, audio.samples.data(), wanted);
    audio.samples.resize(static_cast<std::size_t>(got * info.channels));
    sf_close(sound);
    return audio;
}

// ---- Songs

Song songOf(const std::vector<std::uint8_t>& records) { return Song{{}, SongMusic(records.data(), records.size())}; }

// A record that sounds nothing (a controller on an unused channel) and moves the clock.
void addSilence(std::vector<std::uint8_t>& records, std::int64_t ticks) {
    for (; ticks > 0; ticks -= 255) addMusicRecord(records, static_cast<std::uint8_t>(std::min<std::int64_t>(ticks, 255)), 0, 0xB5, 91, 0);
}

// Silence, then one side stick click at `tick`.
std::vector<std::uint8_t> clickAt(std::int64_t tick) {
    std::vector<std::uint8_t> records;
    addSilence(records, tick - 1);
    addMusicRecord(records, 1, 10, DRUMS, SIDE_STICK, 127);
    return records;
}

std::unique_ptr<Synthesizer> loadDefault() {
    std::string whyNot;
    auto synthesizer = Synthesizer::load(std::string(DEFAULT_SOUNDFONT), whyNot);
    EXPECT_NE(synthesizer, nullptr) << whyNot;
    return synthesizer;
}

std::vector<std::uint8_t> render(Synthesizer& synthesizer, const std::vector<std::uint8_t>& records, AudioFormat format,
                                 std::uint16_t muted = 0) {
    MemorySink sink;
    EXPECT_TRUE(synthesizer.render(songOf(records), format, sink, muted));
    return sink.bytes;
}

// ---- Tests

TEST(AudioFormat, NamedInAnyCaseWithItsExtension) {
    const struct {
        std::string_view name;
        std::optional<AudioFormat> format;
    } cases[] = {
        {"ogg", AudioFormat::Ogg}, {"OGG", AudioFormat::Ogg}, {"Flac", AudioFormat::Flac}, {"wAv", AudioFormat::Wav},
        {"mp3", AudioFormat::Mp3}, {"MP3", AudioFormat::Mp3}, {"", std::nullopt}, {"og", std::nullopt},
        {"oggg", std::nullopt}, {"ogg ", std::nullopt}, {".ogg", std::nullopt}, {"<ogg>", std::nullopt},
        {"\xC3\x96GG", std::nullopt}, {std::string_view("wav\0", 4), std::nullopt}, {"mp4", std::nullopt},
        {"ｏｇｇ", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(audioFormatNamed(test.name), test.format) << test.name;
    EXPECT_EQ(extensionOf(AudioFormat::Ogg), ".ogg");
    EXPECT_EQ(extensionOf(AudioFormat::Flac), ".flac");
    EXPECT_EQ(extensionOf(AudioFormat::Wav), ".wav");
    EXPECT_EQ(extensionOf(AudioFormat::Mp3), ".mp3");
    EXPECT_TRUE(audioInThisBuild());
}

TEST(Audio, AClickSoundsAtItsTickInEveryFormatAndTheAudioLastsTheSongAndItsTail) {
    auto synthesizer = loadDefault();
    ASSERT_NE(synthesizer, nullptr);
    constexpr std::int64_t TICK = 100;  // 1.7 s
    const std::vector<std::uint8_t> records = clickAt(TICK);
    const Song song = songOf(records);
    ASSERT_EQ(song.lengthTicks(), TICK + 10);
    const double expectedFrames = framesAtTick(TICK + 10) + 2.0 * RATE;
    for (const AudioFormat format : ALL_FORMATS) {
        SCOPED_TRACE(extensionOf(format));
        const Audio audio = decode(render(*synthesizer, records, format));
        ASSERT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.rate, RATE);
        // MP3 frames are 1152 samples: the decoder may hand back a little more than was encoded.
        const double slack = format == AudioFormat::Mp3 ? 1152 + 1 : 1;
        EXPECT_NEAR(static_cast<double>(audio.frames), expectedFrames, slack);
        EXPECT_GT(audio.peak(0, audio.frames), 0.05f);
        const std::int64_t onset = audio.onset(0.05f);
        EXPECT_NEAR(static_cast<double>(onset), framesAtTick(TICK), 0.020 * RATE);
        // Silence before the click.
        EXPECT_LT(audio.peak(0, onset - RATE / 50), 0.002f);
    }
}

TEST(Audio, ClicksFarIntoASongAreStillOnTime) {
    auto synthesizer = loadDefault();
    ASSERT_NE(synthesizer, nullptr);
    // 10 and 40 minutes in: times that drift would have moved by far more than a frame.
    for (const std::int64_t tick : {std::int64_t{27} * 1308, std::int64_t{27} * 5232}) {
        SCOPED_TRACE(tick);
        const std::vector<std::uint8_t> records = clickAt(tick);
        const auto around = static_cast<std::int64_t>(framesAtTick(tick)) - RATE / 2;
        const Audio audio = decode(render(*synthesizer, records, AudioFormat::Flac), around, RATE);
        ASSERT_EQ(audio.channels, 2);
        EXPECT_NEAR(static_cast<double>(around + audio.onset(0.05f)), framesAtTick(tick), 0.020 * RATE);
    }
}

// Piano on channel 1 for the first second, drums on channel 10 in the third: each muted in
// turn, and both.
TEST(Audio, AMutedChannelIsSilentAndTheOthersSoundOn) {
    auto synthesizer = loadDefault();
    ASSERT_NE(synthesizer, nullptr);
    std::vector<std::uint8_t> records;
    addMusicRecord(records, 0, 0, 0xC0, 0, 0);
    for (int i = 0; i < 4; ++i) addMusicRecord(records, i == 0 ? 0 : 13, 13, 0x00, static_cast<std::uint8_t>(60 + i), 110);
    addSilence(records, 120);
    for (int i = 0; i < 4; ++i) addMusicRecord(records, 8, 8, DRUMS, 38, 120);
    const auto pianoEnd = static_cast<std::int64_t>(framesAtTick(39 + 13));
    const auto drumsStart = static_cast<std::int64_t>(framesAtTick(39 + 120 + 8));
    ASSERT_LT(pianoEnd + RATE, drumsStart);  // the piano has died away before the drums

    const struct {
        std::uint16_t muted;
        bool piano;
        bool drums;
    } cases[] = {{0, true, true}, {1 << 0, false, true}, {1 << 9, true, false}, {0xFFFF, false, false},
                 {0xFFFF & ~(1 << 9), false, true}, {1 << 1 | 1 << 8 | 1 << 10, true, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.muted);
        const Audio audio = decode(render(*synthesizer, records, AudioFormat::Wav, test.muted));
        ASSERT_EQ(audio.channels, 2);
        const float piano = audio.peak(0, pianoEnd);
        const float drums = audio.peak(drumsStart, audio.frames);
        // Muted: nothing above the last bit of 16-bit audio.
        EXPECT_TRUE(test.piano ? piano > 0.02f : piano < 1e-4f) << piano;
        EXPECT_TRUE(test.drums ? drums > 0.02f : drums < 1e-4f) << drums;
    }
}

// A song that leaves everything changed (a program, a bent pitch, the volume, a note held to
// the end) must not change the next song's sound.
TEST(Audio, ASynthesizerReusedSoundsAsANewOne) {
    auto fresh = loadDefault();
    auto reused = loadDefault();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(reused, nullptr);
    std::vector<std::uint8_t> before;
    for (const int channel : {0, 9}) {
        addMusicRecord(before, 0, 0, static_cast<std::uint8_t>(0xC0 | channel), 48, 0);
        addMusicRecord(before, 0, 0, static_cast<std::uint8_t>(0xB0 | channel), 7, 20);
        addMusicRecord(before, 0, 0, static_cast<std::uint8_t>(0xB0 | channel), 64, 127);  // sustain pedal down
        addMusicRecord(before, 0, 0, static_cast<std::uint8_t>(0xE0 | channel), 0, 127);
    }
    addMusicRecord(before, 1, 255, 0x00, 40, 127);
    MemorySink ignored;
    ASSERT_TRUE(reused->render(songOf(before), AudioFormat::Wav, ignored));

    std::vector<std::uint8_t> song = clickAt(30);
    addMusicRecord(song, 5, 40, 0x00, 64, 100);
    const Audio expected = decode(render(*fresh, song, AudioFormat::Wav));
    for (int time = 0; time < 2; ++time) {
        const Audio audio = decode(render(*reused, song, AudioFormat::Wav));
        ASSERT_EQ(audio.samples.size(), expected.samples.size());
        float most = 0;
        std::size_t where = 0;
        for (std::size_t i = 0; i < audio.samples.size(); ++i) {
            const float difference = std::abs(audio.samples[i] - expected.samples[i]);
            if (difference > most) where = i;
            most = std::max(most, difference);
        }
        EXPECT_EQ(most, 0.0f) << "at frame " << where / 2 << " of " << audio.frames;
    }
}

TEST(Audio, ASinkThatFailsGivesFalseAndHearsNothingMore) {
    auto synthesizer = loadDefault();
    ASSERT_NE(synthesizer, nullptr);
    std::vector<std::uint8_t> records;
    for (int i = 0; i < 40; ++i) addMusicRecord(records, 13, 13, 0x00, static_cast<std::uint8_t>(50 + i), 100);
    const struct {
        std::uint64_t appendLimit;
        bool refuseRewrites;
    } cases[] = {{0, false}, {10, false}, {5000, false}, {20000, false}, {~std::uint64_t{0}, true}};
    for (const AudioFormat format : ALL_FORMATS) {
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(extensionOf(format)) + " after " + std::to_string(test.appendLimit));
            FailingSink sink(test.appendLimit, test.refuseRewrites);
            const bool rendered = synthesizer->render(songOf(records), format, sink);
            // Only an Ogg file, streamed straight through, needs no rewrite.
            if (format != AudioFormat::Ogg) {
                EXPECT_TRUE(sink.refused());
            }
            EXPECT_EQ(rendered, !sink.refused());
            EXPECT_EQ(sink.callsAfterRefusal, 0);
        }
    }
    // Whatever failed before, the synthesizer renders the next song whole.
    MemorySink sink;
    EXPECT_TRUE(synthesizer->render(songOf(records), AudioFormat::Wav, sink));
    EXPECT_EQ(decode(sink.bytes).channels, 2);
}

// Everything written to descriptors 1 and 2 while it lives.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {
        std::fflush(nullptr);
        savedOut_ = ::dup(1);
        savedErr_ = ::dup(2);
        ::dup2(::fileno(file_), 1);
        ::dup2(::fileno(file_), 2);
    }
    ~CapturedOutput() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    void restore() {
        if (savedOut_ < 0) return;
        std::fflush(nullptr);
        ::dup2(savedOut_, 1);
        ::dup2(savedErr_, 2);
        ::close(savedOut_);
        ::close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }
    std::FILE* file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

TEST(Audio, SoundfontsThatCannotBeUsedAreRefusedWithAReasonAndNothingPrinted) {
    TemporaryFolder place;
    const std::vector<std::uint8_t> real = testing::readFile(std::string(DEFAULT_SOUNDFONT));
    ASSERT_GT(real.size(), 100000u);
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    auto first = [&](std::size_t count) { return std::vector<std::uint8_t>(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(count)); };
    // A whole soundfont's header over bytes that are no soundfont's chunks.
    std::vector<std::uint8_t> scrambled = real;
    for (std::size_t i = 12; i < scrambled.size(); ++i) scrambled[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    // A wave file: RIFF, but not a soundfont.
    std::vector<std::uint8_t> wave = bytes("RIFF\x24\0\0\0WAVEfmt ");
    wave.resize(44);
    std::filesystem::create_directories(place / "a folder.sf2");

    const struct {
        std::string name;
        std::optional<std::vector<std::uint8_t>> content;  // nothing: not written
        std::string reason;
    } cases[] = {
        {"missing.sf2", std::nullopt, "missing"},
        {"empty.sf2", std::vector<std::uint8_t>{}, "empty"},
        {"text.sf2", bytes("This is no soundfont, <b>just</b> text.\n"), "not a soundfont"},
        {"<img src=x onerror=alert(1)>.sf2", bytes("<script>alert(1)</script>"), "not a soundfont"},
        {"wave.sf2", wave, "not a soundfont"},
        {"half.sf2", first(real.size() / 2), "cut short"},
        {"header only.sf2", first(12), "cut short"},
        {"six bytes.sf2", first(6), "cut short"},
        {"one byte short.sf2", first(real.size() - 1), "cut short"},
        {"Звуки 音色.sf2", scrambled, "damaged"},
        {"a folder.sf2", std::nullopt, "cannot be read"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = place / test.name;
        if (test.content) testing::writeFile(path, *test.content);
        std::string whyNot;
        std::unique_ptr<Synthesizer> synthesizer;
        CapturedOutput output;
        synthesizer = Synthesizer::load(path, whyNot);
        EXPECT_EQ(output.text(), "");
        EXPECT_EQ(synthesizer, nullptr);
        EXPECT_EQ(whyNot, test.reason);
    }
    // The whole soundfont, copied under a name in several scripts, loads and plays, quietly.
    const std::string copy = place / "Klänge ☃ 音.sf2";
    testing::writeFile(copy, real);
    std::string whyNot;
    CapturedOutput output;
    const auto synthesizer = Synthesizer::load(copy, whyNot);
    MemorySink sink;
    const bool rendered = synthesizer && synthesizer->render(songOf(clickAt(10)), AudioFormat::Ogg, sink);
    EXPECT_EQ(output.text(), "");
    EXPECT_TRUE(rendered) << whyNot;
}

// Half an hour of music, written as WAV (no encoder evening out the writes): it reaches the sink
// in many small writes, and the file's length is the song's.
TEST(Audio, ALongSongStreamsThroughSmallWrites) {
    auto synthesizer = loadDefault();
    ASSERT_NE(synthesizer, nullptr);
    std::vector<std::uint8_t> records;
    constexpr int NOTES = 3924;  // a note a quarter: 30 minutes
    for (int i = 0; i < NOTES; ++i) {
        addMusicRecord(records, i == 0 ? 0 : 27, 20, static_cast<std::uint8_t>(i % 2 == 0 ? 0x00 : DRUMS),
                       static_cast<std::uint8_t>(i % 2 == 0 ? 48 + i % 24 : 42), 100);
    }
    const Song song = songOf(records);
    CountingSink sink;
    ASSERT_TRUE(synthesizer->render(song, AudioFormat::Wav, sink));
    const double frames = framesAtTick(song.lengthTicks()) + 2.0 * RATE;
    EXPECT_GT(frames, 30 * 60 * RATE);
    EXPECT_NEAR(static_cast<double>(sink.total), 44 + 4 * frames, 4);
    EXPECT_GT(sink.writes, 1000u);
    EXPECT_LE(sink.largestWrite, 64u * 1024);
}

}  // namespace
}  // namespace meldrix::cli
