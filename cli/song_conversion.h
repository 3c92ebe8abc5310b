#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio.h"
#include "code_pages.h"
#include "meldrix/meldrix.h"
#include "output_file.h"
#include "song_audio.h"
#include "system.h"

namespace meldrix::cli {

// A collection's output folder, and the folders below it on the way to one song's output: made
// where missing, never followed through a link.
struct OutputFolders {
    std::string root;                // opened by this name
    std::string rootShown;           // and shown by this one
    std::vector<std::string> below;  // outermost first
};

// What a run makes of each of its songs, decided once from the command line: the same for a
// single run and for every song of a collection.
struct SongPlan {
    LyricStyle lyrics = LyricStyle::CharacterLyrics;  // a .kar file for karaoke players (--kar)
    bool lrc = false;                  // an .lrc file beside the MIDI file too (--lrc)
    bool lrcWordTimes = false;         // each syllable timed in it (--lrc-words)
    std::optional<CodePage> codePage;  // the words' code page, when named (--encoding NAME)
    bool guessCodePage = false;        // guessed for each song from its words (--encoding auto)
    bool utf8 = false;                 // the words written as UTF-8 (--utf8)
    bool ultrastar = false;            // an UltraStar song in a folder beside the MIDI file (--ultrastar)
    std::optional<AudioFormat> audio;  // the song as audio beside the MIDI file (--audio FORMAT)
    // The synthesizers that render the audio; none in a build without audio.
    std::shared_ptr<Synthesizers> synthesizers;

    // Whether a text file of the words is made, which needs a code page to read them in.
    bool textOutputs() const { return lrc || ultrastar; }

    // The MIDI file's extension where the run names it: ".kar" for karaoke players, else ".mid".
    std::string_view extension() const { return lyrics == LyricStyle::Karaoke ? ".kar" : ".mid"; }
};

// One song file to convert into its MIDI file, as the plan says.
struct SongTask {
    std::string song;         // opened by this name
    std::string output;       // written by this name
    std::string outputShown;  // and shown by this one
    SongPlan plan;
    std::optional<OutputFolders> folders;  // for a song of a collection
};

// What the conversion of a song file tells, beyond what the library reports.
class SongObserver : public Observer {
public:
    // The guess of the words' code page, made before they are converted: asked for, or needed
    // for the text files' words when no code page was named.
    virtual void codePageGuessed(const CodePageGuess&) {}
    void melodyFound(const Melody& found) override { melody = found; }
    std::optional<Melody> melody;  // for an UltraStar song, once it is written
};

// The most files a song's conversion makes: the MIDI file, the .lrc file, the UltraStar song's
// text, audio and instrumental, and the audio beside the MIDI file.
inline constexpr unsigned MAX_FILES_PER_SONG = 6;

// A file name less its extension: "Song.ZUNO" gives "Song" (".hidden" stays as it is).
std::string stemOf(std::string_view name);

// Whether a file's name is a song's: it ends in .zuno, in any letter case.
bool hasSongExtension(std::string_view name);

// The .lrc file beside an output: its name with the extension .lrc ("song.mid" gives "song.lrc").
std::string lrcNameOf(const std::string& output);

// The UltraStar song's folder beside an output: its name less the extension ("songs/a.mid" gives
// "songs/a").
std::string ultrastarFolderOf(const std::string& output);
// The files in the UltraStar song's folder NAME: its text, its audio and the instrumental ("a"
// gives "a.txt", "a.ogg" and "a (instrumental).ogg").
struct UltraStarFileNames {
    std::string text, audio, instrumental;
};
UltraStarFileNames ultrastarFileNames(std::string_view name);

// The audio file beside an output: "song.mid" gives "song.ogg".
std::string audioNameOf(const std::string& output, AudioFormat format);

// What became of a file asked for beside the MIDI file (the .lrc file, the UltraStar song, the
// audio), once the MIDI file is in place.
enum class BesideResult {
    NotAsked,
    Written,
    NoWords,         // none written; an .lrc file left from an earlier conversion is removed
    NotBesideAFile,  // the MIDI file went to a device or a pipe, which has nothing beside it
};
using LrcResult = BesideResult;

// What stopped a song from being converted, if anything.
enum class Failure {
    None,
    SongUnreadable,      // missing, a folder, no permission
    OutputRefused,       // an output cannot be written (see System::checkOutput), or is another output of the run
    FolderUnmade,        // a folder on the way to the output cannot be made
    FolderIsLink,        // a folder on the way to the output is a symbolic link
    OutputIsLink,        // in a collection, an output is a symbolic link
    OutputNotAFile,      // in a collection, an output is a pipe, a device, a folder
    OutputIsASong,       // an output is one of the songs (a hard link)
    Clash,               // another song of the run converts to the same file
    Stopped,             // the conversion stopped; SongResult::stop says why
    CannotWrite,         // an output could not be written or put in place
    OutOfMemory,         // the program ran out of memory around the conversion
    NoConverter,         // this system cannot convert the words' code page
};

struct SongResult {
    SongResult(Failure why = Failure::None, std::optional<Stop> stopped = std::nullopt, std::string what = {})
        : failure(why), stop(stopped), named(std::move(what)) {}

    Failure failure;
    std::optional<Stop> stop;  // for Failure::Stopped
    // The output concerned, as shown (the output failures, Clash); the folder (FolderUnmade,
    // FolderIsLink); the code page (NoConverter).
    std::string named;
    LrcResult lrc = LrcResult::NotAsked;
    bool olderLrcRemoved = false;  // LrcResult::NoWords: an .lrc file from an earlier conversion was removed
    BesideResult ultrastar = BesideResult::NotAsked;
    std::optional<Melody> melody;   // the UltraStar song's, when it is written
    bool ultrastarAudio = false;    // its audio files written too (not in a build without audio)
    BesideResult audio = BesideResult::NotAsked;
};

// The outputs a run has put in place, known by identity, and the songs no output may be; safe
// to use from several threads. A second song whose output is a file already put in place (two
// names of one file, as letter case is on Windows and macOS) is a clash, not a conversion lost.
class OutputRegistry {
public:
    OutputRegistry() = default;
    explicit OutputRegistry(std::set<FileIdentity> songs) : songs_(std::move(songs)) {}

    bool isASong(const std::optional<FileIdentity>& output) const { return output && songs_.contains(*output); }
    // A collection's output folder entered for an earlier song and still held by one, known by
    // the names that lead to it (`key`); nothing otherwise.
    FolderHandle heldFolder(const std::string& key) const;
    void holdFolder(const std::string& key, const FolderHandle& folder) const;
    // Puts a song's finished outputs in place together, unless this run put another file at any
    // of them; Clash then names the output shown by `shown` (as many as `placements`).
    SongResult place(const System& system, std::span<const Placement> placements, std::span<const std::string> shown,
                     Flush flush);

private:
    const std::set<FileIdentity> songs_{};
    std::mutex mutex_;
    std::set<FileIdentity> placed_;
    mutable std::mutex foldersLock_;
    mutable std::map<std::string, std::weak_ptr<const Folder>> folders_;
};

// Where a song's outputs go, each checked before anything is read.
struct SongTargets {
    OutputTarget midi;
    std::optional<OutputTarget> lrc;  // asked for, and beside a file
    std::string lrcShown;
    std::optional<OutputTarget> audio;  // asked for, and beside a file
    std::string audioShown;
    // The UltraStar song, asked for and beside a file: its folder, named `name` in `parent`, is
    // entered (made where missing) only once the song is written; until then its files are
    // written beside the MIDI file, in `parent`.
    struct UltraStar {
        FolderHandle parent;
        std::string name;
        std::string shown;
        OutputTarget text, audio, instrumental;
        std::string textShown, audioShown, instrumentalShown;
    };
    std::optional<UltraStar> ultrastar;
};

// A text file (.lrc, UltraStar) as the library writes it, into a temporary file beside its target.
class TextFile final : public TextSink {
public:
    TextFile(Files& files, const OutputTarget& target) : file(files, target) {}
    bool write(std::string_view text) override {
        written = true;
        return file.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    OutputFile file;
    bool written = false;  // false for a song without words
};

// A song converted into temporary files beside its outputs, not yet in place: a collection
// makes a batch of them durable together, then puts each song's in place. Held by its address,
// which its placements point into.
struct PreparedSong {
    SongResult result;  // a failure leaves nothing to place
    SongTargets targets;
    std::optional<OutputFile> midi;
    std::optional<TextFile> lrc;
    std::optional<TextFile> ultrastarText;
    std::optional<OutputFile> ultrastarAudio, ultrastarInstrumental, audio;
    std::optional<SongAudio> songAudio;
    // The MIDI file, then its .lrc (or the older one's removal), the UltraStar song's files, the audio.
    std::vector<Placement> placements;
    std::vector<std::string> shown;     // their names as shown
};

// Converts a song into temporary files beside its outputs, each made durable with Flush::Now;
// with Flush::Later the caller makes them durable, with others, before placing them.
std::unique_ptr<PreparedSong> prepareSongFile(const SongTask& task, const System& system, SongObserver& observer,
                                              const OutputRegistry& outputs, Flush flush);

// Puts a prepared song's outputs in place together (nothing for a failed one, or one written to
// a device); its result, or why it could not be placed.
SongResult placeSongFiles(PreparedSong& prepared, const System& system, OutputRegistry& outputs, Flush flush);

// Converts one song file into its MIDI file (and .lrc file), telling `observer` what the
// conversion finds: the one way the program converts a song, in a single run and for each song
// of a collection. The outputs are replaced whole and together, or all left as they were, and no
// temporary file is left.
SongResult convertSongFile(const SongTask& task, const System& system, SongObserver& observer, OutputRegistry& outputs);

}  // namespace meldrix::cli
