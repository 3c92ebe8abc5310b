// The synthesizer of the audio: FluidSynth driven straight from the music records, its sound
// encoded by libsndfile into the sink as it is made.
#include <fluidsynth.h>
#include <glib.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <queue>
#include <vector>

#include "audio.h"

namespace meldrix::cli {

bool audioInThisBuild() { return true; }

namespace {

// ---- Silence: the libraries' messages never reach the console

void dropFluidMessage(int, const char*, void*) {}
void dropGlibMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput dropGlibRecord(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

// FluidSynth logs to the console by default, and the GLib-based loaders it tries (DLS through
// libinstpatch) warn there about files they cannot read. Both are process-wide settings, made
// once.
void silenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, dropFluidMessage, nullptr);
        g_log_set_default_handler(dropGlibMessage, nullptr);
        g_log_set_writer_func(dropGlibRecord, nullptr, nullptr);
    });
}

// ---- The soundfont file

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Why the file at `path` cannot be a whole soundfont (RIFF form "sfbk" whose declared size the
// file holds), or nothing when it can be. Checked before FluidSynth reads it, so that a file cut
// short is refused here rather than sounding wrong, and so that the reason is a useful one.
std::optional<std::string> soundfontProblem(const std::string& path) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::string(errno == ENOENT || errno == ENOTDIR ? "missing" : "cannot be read");
    unsigned char header[12] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    if (got == 0) return std::string(std::ferror(file.get()) ? "cannot be read" : "empty");
    // A header as far as it goes, then its length.
    const bool riff = std::memcmp(header, "RIFF", std::min<std::size_t>(got, 4)) == 0;
    const bool sfbk = got <= 8 || std::memcmp(header + 8, "sfbk", got - 8) == 0;
    if (!riff || !sfbk) return std::string("not a soundfont");
    if (got < sizeof header) return std::string("cut short");
    const std::uint64_t declared = std::uint64_t{header[4]} | std::uint64_t{header[5]} << 8 | std::uint64_t{header[6]} << 16 |
                                   std::uint64_t{header[7]} << 24;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return std::string("cannot be read");
    const long size = std::ftell(file.get());
    if (size < 0) return std::string("cannot be read");
    if (static_cast<std::uint64_t>(size) < 8 + declared) return std::string("cut short");
    return std::nullopt;
}

// ---- The encoder's file: the sink

// libsndfile's view of the sink as a file it writes and seeks in: writing at the end appends,
// writing earlier (a header filled in at the close) rewrites. Once a write fails, every later
// one fails too.
class SinkFile {
public:
    explicit SinkFile(MidiSink& sink) : sink_(sink) {}

    bool failed() const { return failed_; }

    static SF_VIRTUAL_IO callbacks() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) { return static_cast<sf_count_t>(of(self).length_); };
        io.seek = [](sf_count_t offset, int whence, void* self) { return of(self).seek(offset, whence); };
        io.read = [](void*, sf_count_t, void*) { return sf_count_t{0}; };  // nothing written is read back
        io.write = [](const void* bytes, sf_count_t count, void* self) { return of(self).write(bytes, count); };
        io.tell = [](void* self) { return static_cast<sf_count_t>(of(self).position_); };
        return io;
    }

private:
    static SinkFile& of(void* self) { return *static_cast<SinkFile*>(self); }

    sf_count_t seek(sf_count_t offset, int whence) {
        const std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(position_)
                                  : whence == SEEK_END ? static_cast<std::int64_t>(length_)
                                                       : 0;
        if (offset < -base) return -1;
        position_ = static_cast<std::uint64_t>(base + offset);
        return static_cast<sf_count_t>(position_);
    }

    sf_count_t write(const void* data, sf_count_t count) {
        if (failed_ || count < 0) return 0;
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(count));
        // The part over bytes already written, then any gap left by a seek past the end, then
        // what extends the file.
        if (position_ < length_) {
            const std::size_t over = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length_ - position_));
            failed_ = !sink_.rewrite(position_, bytes.first(over));
            position_ += over;
            bytes = bytes.subspan(over);
        }
        static constexpr std::uint8_t ZEROS[256] = {};
        while (!failed_ && position_ > length_) {
            const std::size_t gap = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof ZEROS, position_ - length_));
            failed_ = !sink_.write(std::span(ZEROS, gap));
            length_ += gap;
        }
        if (!failed_ && !bytes.empty()) {
            failed_ = !sink_.write(bytes);
            position_ += bytes.size();
            length_ = position_;
        }
        return failed_ ? 0 : count;
    }

    MidiSink& sink_;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
    bool failed_ = false;
};

int formatCode(AudioFormat format) {
    switch (format) {
    case AudioFormat::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFormat::Wav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
}

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// ---- The sound as it is made

// Renders the synthesizer's sound frame by frame into a fixed block, handing each full block to
// the encoder: memory stays the block's whatever the song's length.
class AudioStream {
public:
    AudioStream(fluid_synth_t* synth, SNDFILE* file) : synth_(synth), file_(file), block_(BLOCK_FRAMES * 2) {}

    // Sound up to (not including) frame `end`. False once the encoder failed.
    bool renderTo(std::int64_t end) {
        while (ok_ && made_ < end) {
            const std::int64_t room = BLOCK_FRAMES - filled_;
            const int frames = static_cast<int>(std::min(room, end - made_));
            float* at = block_.data() + 2 * filled_;
            ok_ = fluid_synth_write_float(synth_, frames, at, 0, 2, at, 1, 2) == FLUID_OK;
            filled_ += frames;
            made_ += frames;
            if (filled_ == BLOCK_FRAMES) ok_ = ok_ && flush();
        }
        return ok_;
    }

    // Hands the frames of a last, partial block to the encoder.
    bool finish() { return ok_ && flush(); }

private:
    static constexpr std::int64_t BLOCK_FRAMES = 4096;

    bool flush() {
        const bool written = sf_writef_float(file_, block_.data(), filled_) == filled_;
        filled_ = 0;
        return written;
    }

    fluid_synth_t* synth_;
    SNDFILE* file_;
    std::vector<float> block_;  // interleaved left, right
    std::int64_t filled_ = 0;   // frames of the block made
    std::int64_t made_ = 0;     // frames made in all
    bool ok_ = true;
};

// A note's end, due at a tick; among equal ticks, the earlier added first, as in the MIDI file.
struct NoteEnd {
    std::int64_t tick;
    std::uint64_t order;
    int channel;
    int key;
    bool operator>(const NoteEnd& other) const {
        return tick != other.tick ? tick > other.tick : order > other.order;
    }
};
// The ends of the notes sounding: never more entries than notes sounding at once.
using NoteEnds = std::priority_queue<NoteEnd, std::vector<NoteEnd>, std::greater<>>;

std::int64_t frameOfTick(std::int64_t tick) { return audioFrameAt(microsecondsAt(tick)); }

}  // namespace

// ---- The synthesizer

// The soundfont stays loaded in a synthesizer that never plays; each song is played by a new
// synthesizer lent the soundfont. A reset synthesizer is not a new one (voices, reverb and
// chorus carry on from the song before), and a new one costs milliseconds where reloading the
// soundfont costs far more: every song sounds the same whatever came before it.
struct Synthesizer::Engine {
    struct SettingsDeleter {
        void operator()(fluid_settings_t* doomed) const { delete_fluid_settings(doomed); }
    };
    struct SynthDeleter {
        void operator()(fluid_synth_t* doomed) const { delete_fluid_synth(doomed); }
    };
    using Synth = std::unique_ptr<fluid_synth_t, SynthDeleter>;
    // A synthesizer that plays one song with the lent soundfont, and gives it back at the end.
    class Player {
    public:
        Player(fluid_settings_t* settings, fluid_sfont_t* soundfont) : synth_(new_fluid_synth(settings)), soundfont_(soundfont) {
            if (synth_ && fluid_synth_add_sfont(synth_.get(), soundfont) == FLUID_FAILED) synth_.reset();
        }
        ~Player() {
            if (synth_) fluid_synth_remove_sfont(synth_.get(), soundfont_);
        }
        Player(const Player&) = delete;
        Player& operator=(const Player&) = delete;
        fluid_synth_t* synth() const { return synth_.get(); }

    private:
        Synth synth_;
        fluid_sfont_t* soundfont_;
    };

    // Declared in this order so that the synthesizer goes before its settings.
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    Synth holder;                       // owns the soundfont
    fluid_sfont_t* soundfont = nullptr;
};

Synthesizer::Synthesizer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Synthesizer::~Synthesizer() = default;

std::unique_ptr<Synthesizer> Synthesizer::load(const std::string& soundfontPath, std::string& whyNot) {
    silenceLibraries();
    if (const std::optional<std::string> problem = soundfontProblem(soundfontPath)) {
        whyNot = *problem;
        return nullptr;
    }
    auto engine = std::make_unique<Engine>();
    engine->settings.reset(new_fluid_settings());
    fluid_settings_t* settings = engine->settings.get();
    if (settings == nullptr) {
        whyNot = "out of memory";
        return nullptr;
    }
    fluid_settings_setnum(settings, "synth.sample-rate", static_cast<double>(AUDIO_SAMPLE_RATE));
    // One synthesizer per thread, called from that thread alone: no locking, no helper threads.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // Every sample in memory now, so that a soundfont that cannot be read fails here.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 0);
    engine->holder.reset(new_fluid_synth(settings));
    if (!engine->holder) {
        whyNot = "out of memory";
        return nullptr;
    }
    const int id = fluid_synth_sfload(engine->holder.get(), soundfontPath.c_str(), 1);
    engine->soundfont = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(engine->holder.get(), id);
    if (engine->soundfont == nullptr) {
        whyNot = "damaged";
        return nullptr;
    }
    return std::make_unique<Synthesizer>(std::move(engine));
}

bool Synthesizer::render(const Song& song, AudioFormat format, MidiSink& out, std::uint16_t mutedChannels) {
    const Engine::Player player(engine_->settings.get(), engine_->soundfont);
    fluid_synth_t* synth = player.synth();
    if (synth == nullptr) return false;

    SinkFile sink(out);
    SF_VIRTUAL_IO io = SinkFile::callbacks();
    SF_INFO info{};
    info.samplerate = static_cast<int>(AUDIO_SAMPLE_RATE);
    info.channels = 2;
    info.format = formatCode(format);
    SoundFile file(sf_open_virtual(&io, SFM_WRITE, &info, &sink));
    if (!file) return false;
    // Loud passages are clipped rather than wrapped round.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    AudioStream audio(synth, file.get());
    NoteEnds ends;
    std::uint64_t added = 0;
    // Note ends due by `tick`, each at its own time.
    auto endNotesDue = [&](std::int64_t tick) {
        while (!ends.empty() && ends.top().tick <= tick) {
            if (!audio.renderTo(frameOfTick(ends.top().tick))) return false;
            fluid_synth_noteoff(synth, ends.top().channel, ends.top().key);
            ends.pop();
        }
        return true;
    };

    // As the MIDI file has them: before a record that moves the clock, the notes due by its time
    // end; then its event.
    MusicReader reader(song.music);
    std::int64_t clock = 0;
    for (MusicEvent event; reader.next(event);) {
        if (event.tick != clock) {
            if (!endNotesDue(event.tick)) break;
            clock = event.tick;
        }
        const bool muted = (mutedChannels >> event.channel & 1) != 0;
        if (event.kind == MusicEvent::Kind::Unrecognised || (event.kind == MusicEvent::Kind::Note && muted)) continue;
        if (!audio.renderTo(frameOfTick(event.tick))) break;
        switch (event.kind) {
        case MusicEvent::Kind::Note:
            // Velocity 0 is a note-off, as a MIDI file's note-on of velocity 0 is.
            fluid_synth_noteon(synth, event.channel, event.data1, event.data2);
            ends.push(NoteEnd{event.tick + event.length, added++, event.channel, event.data1});
            break;
        case MusicEvent::Kind::Control: fluid_synth_cc(synth, event.channel, event.data1, event.data2); break;
        case MusicEvent::Kind::Program: fluid_synth_program_change(synth, event.channel, event.data1); break;
        case MusicEvent::Kind::PitchBend:
            // Least significant 7 bits first, as in a MIDI message.
            fluid_synth_pitch_bend(synth, event.channel, event.data1 | event.data2 << 7);
            break;
        case MusicEvent::Kind::Unrecognised: break;
        }
    }
    const bool rendered = endNotesDue(std::numeric_limits<std::int64_t>::max()) &&
                          audio.renderTo(audioFramesOf(song)) && audio.finish();
    // The encoder's last bytes, and any header it fills in, go to the sink as it closes.
    const bool closed = sf_close(file.release()) == 0;
    return rendered && closed && !sink.failed();
}

}  // namespace meldrix::cli
