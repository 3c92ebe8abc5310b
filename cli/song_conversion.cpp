// One song file into its MIDI file (and .lrc file): the way the program converts, for a single
// run and for each song of a collection.
#include "song_conversion.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "cached_encoding.h"

namespace meldrix::cli {

namespace {

struct Planned {
    std::optional<SongTargets> targets;
    SongResult refused;  // when there are no targets
};

// The folder of a collection's output: the folders below the output folder made where missing,
// each entered without following a link.
Planned enterFolders(const OutputFolders& folders, const System& system, const OutputRegistry& outputs, FolderHandle& folder) {
    std::string key = folders.root;
    for (const std::string& name : folders.below) key.append(1, '\0').append(name);
    // The songs of one folder share its handle: the songs of a batch hold few files open.
    if ((folder = outputs.heldFolder(key))) return {};
    folder = system.files.openFolder(folders.root);
    if (!folder) return {std::nullopt, {Failure::FolderUnmade, std::nullopt, folders.rootShown}};
    std::string shown = folders.rootShown;
    for (const std::string& name : folders.below) {
        shown = joinPath(shown, name);
        Files::Entered entered = system.files.enterFolder(*folder, name);
        if (!entered.folder) {
            const Failure why = entered.kind == PathKind::Link ? Failure::FolderIsLink : Failure::FolderUnmade;
            return {std::nullopt, {why, std::nullopt, shown}};
        }
        folder = std::move(entered.folder);
    }
    outputs.holdFolder(key, folder);
    return {};
}

// A name in a collection's folder as an output: a file or nothing yet, never a link, a pipe or one
// of the songs. The checks tell the report why; the safety is in placing, which replaces the name
// itself and never follows it.
Failure targetIn(const FolderHandle& folder, const std::string& name, const System& system, const OutputRegistry& outputs,
                 OutputTarget& target) {
    switch (system.files.entryKind(*folder, name)) {
    case PathKind::Missing:
    case PathKind::File: break;
    case PathKind::Link: return Failure::OutputIsLink;
    default: return Failure::OutputNotAFile;
    }
    target.folder = folder;
    target.name = name;
    target.path = joinPath(folder->path, name);
    target.identity = system.files.entryIdentity(*folder, name);
    return outputs.isASong(target.identity) ? Failure::OutputIsASong : Failure::None;
}

// Whether two targets are one file: the same file there now, or the same name in the same folder.
bool sameFile(const System& system, const OutputTarget& left, const OutputTarget& right) {
    if (left.identity && left.identity == right.identity) return true;
    if (!left.folder || !right.folder || left.name != right.name) return false;
    const std::optional<FileIdentity> leftFolder = system.files.entryIdentity(*left.folder, ".");
    return leftFolder && leftFolder == system.files.entryIdentity(*right.folder, ".");
}

// The UltraStar song's folder beside the MIDI file, checked (not made: a song without words has
// none), and its files' targets until the folder is entered: beside the MIDI file.
SongResult planUltraStar(const SongTask& task, const FolderHandle& parent, const System& system, SongTargets& targets) {
    SongTargets::UltraStar& ultrastar = targets.ultrastar.emplace();
    ultrastar.parent = parent;
    ultrastar.name = std::string(fileNameOf(ultrastarFolderOf(task.output)));
    ultrastar.shown = ultrastarFolderOf(task.outputShown);
    const UltraStarFileNames files = ultrastarFileNames(ultrastar.name);
    ultrastar.textShown = joinPath(ultrastar.shown, files.text);
    ultrastar.audioShown = joinPath(ultrastar.shown, files.audio);
    ultrastar.instrumentalShown = joinPath(ultrastar.shown, files.instrumental);
    // A MIDI file named without an extension would be the folder's own name.
    if (ultrastar.name.empty() || ultrastar.name == targets.midi.name) return {Failure::OutputRefused, std::nullopt, ultrastar.shown};
    switch (system.files.entryKind(*parent, ultrastar.name)) {
    case PathKind::Missing:
    case PathKind::Folder: break;
    case PathKind::Link: return {Failure::FolderIsLink, std::nullopt, ultrastar.shown};
    default: return {Failure::OutputNotAFile, std::nullopt, ultrastar.shown};
    }
    const auto besideTheMidiFile = [&](OutputTarget& target, const std::string& name) {
        target.folder = parent;
        target.name = name;
        target.path = joinPath(parent->path, name);
    };
    besideTheMidiFile(ultrastar.text, files.text);
    besideTheMidiFile(ultrastar.audio, files.audio);
    besideTheMidiFile(ultrastar.instrumental, files.instrumental);
    return {};
}

// Every output of the song checked, before anything is read.
Planned planOutputs(const SongTask& task, const System& system, const OutputRegistry& outputs) {
    SongTargets targets;
    const std::string lrcName = lrcNameOf(task.output);
    targets.lrcShown = lrcNameOf(task.outputShown);
    if (task.folders) {
        FolderHandle folder;
        if (Planned entered = enterFolders(*task.folders, system, outputs, folder); entered.refused.failure != Failure::None) {
            return entered;
        }
        if (const Failure failure = targetIn(folder, std::string(fileNameOf(task.output)), system, outputs, targets.midi);
            failure != Failure::None) {
            return {std::nullopt, {failure, std::nullopt, task.outputShown}};
        }
        if (task.plan.lrc) {
            targets.lrc.emplace();
            if (const Failure failure = targetIn(folder, std::string(fileNameOf(lrcName)), system, outputs, *targets.lrc);
                failure != Failure::None) {
                return {std::nullopt, {failure, std::nullopt, targets.lrcShown}};
            }
        }
        if (task.plan.audio) {
            targets.audio.emplace();
            targets.audioShown = audioNameOf(task.outputShown, *task.plan.audio);
            const std::string name(fileNameOf(audioNameOf(task.output, *task.plan.audio)));
            if (const Failure failure = targetIn(folder, name, system, outputs, *targets.audio); failure != Failure::None) {
                return {std::nullopt, {failure, std::nullopt, targets.audioShown}};
            }
        }
        if (task.plan.ultrastar) {
            if (SongResult refused = planUltraStar(task, folder, system, targets); refused.failure != Failure::None) {
                return {std::nullopt, refused};
            }
        }
        return {std::move(targets), {}};
    }
    const std::optional<OutputTarget> midi = system.files.checkOutput(task.output, task.song);
    if (!midi) return {std::nullopt, {Failure::OutputRefused, std::nullopt, task.outputShown}};
    targets.midi = *midi;
    // Beside a file only: not "/dev/null.lrc" for a MIDI file sent to a device, a pipe or the
    // program's standard output.
    const bool besideAFile = midi->replaceable && !midi->isStandardOutput;
    if (task.plan.lrc && besideAFile) {
        targets.lrc = system.files.checkOutput(lrcName, task.song);
        if (!targets.lrc || !targets.lrc->replaceable || sameFile(system, *targets.lrc, targets.midi)) {
            return {std::nullopt, {Failure::OutputRefused, std::nullopt, targets.lrcShown}};
        }
    }
    if (task.plan.audio && besideAFile) {
        targets.audioShown = audioNameOf(task.outputShown, *task.plan.audio);
        targets.audio = system.files.checkOutput(audioNameOf(task.output, *task.plan.audio), task.song);
        if (!targets.audio || !targets.audio->replaceable || sameFile(system, *targets.audio, targets.midi) ||
            (targets.lrc && sameFile(system, *targets.audio, *targets.lrc))) {
            return {std::nullopt, {Failure::OutputRefused, std::nullopt, targets.audioShown}};
        }
    }
    if (task.plan.ultrastar && besideAFile) {
        if (SongResult refused = planUltraStar(task, targets.midi.folder, system, targets); refused.failure != Failure::None) {
            return {std::nullopt, refused};
        }
    }
    return {std::move(targets), {}};
}

// The platform's converter for a code page, its answers kept; nothing if the platform lacks it.
std::unique_ptr<WordsEncoding> converterFor(const System& system, const CodePage& page) {
    std::unique_ptr<WordsEncoding> platform = system.codePages.wordsEncoding(page);
    return platform ? std::make_unique<CachedEncoding>(std::move(platform)) : nullptr;
}

// Reads the words in the code page guessed from them, for "--encoding auto", or for the text
// files' words when no code page is named: the guess is made from the words the conversion
// decodes, so the song is read once.
class GuessedCodePage final : public WordsGuess {
public:
    GuessedCodePage(const SongPlan& plan, const System& system, SongObserver& observer)
        : plan_(plan), system_(system), observer_(observer) {}

    bool chooseEncoding(std::span<const std::uint8_t> words, Options& options) override {
        const CodePageGuess guess = codePageOfGuess(system_.codePages.detectCodePage(words), words);
        observer_.codePageGuessed(guess);
        if (plan_.guessCodePage) {
            // A song whose code page is not known keeps its bytes.
            options.utf8Words = options.utf8Words && guess.page;
            if (guess.page && !(options.wordsEncoding = converterFor(*guess.page))) return false;
        }
        if (plan_.textOutputs() && options.wordsEncoding == nullptr) {
            // The text files' words are read as Windows-1252 when their code page is neither named nor guessed.
            const CodePage page = plan_.guessCodePage ? *codePageNamed("windows-1252")
                                                      : guess.page.value_or(*codePageNamed("windows-1252"));
            if (!(options.textEncoding = converterFor(page))) return false;
        }
        return true;
    }

    // The code page this system had no converter for, when chooseEncoding said so.
    const std::string& missing() const { return missing_; }

private:
    const WordsEncoding* converterFor(const CodePage& page) {
        converters_.push_back(cli::converterFor(system_, page));
        if (!converters_.back()) missing_ = page.name;
        return converters_.back().get();
    }

    const SongPlan& plan_;
    const System system_;
    SongObserver& observer_;
    std::vector<std::unique_ptr<WordsEncoding>> converters_;
    std::string missing_;
};

// The name of the folder a song file is in ("songs/Abba/a.zuno" gives "Abba"); empty for a name
// without one.
std::string folderNameOf(const std::string& song) {
    std::string_view folder(song);
    folder.remove_suffix(fileNameOf(song).size());
    while (!folder.empty() && fileNameOf(folder).empty()) folder.remove_suffix(1);  // the separators
    return std::string(fileNameOf(folder));
}

// Which of a song's outputs a failed write was to, as shown.
std::string failedOutput(const SongTask& task, const PreparedSong& prepared) {
    const SongTargets& targets = prepared.targets;
    if (prepared.midi && prepared.midi->failed()) return task.outputShown;
    if (prepared.lrc && prepared.lrc->file.failed()) return targets.lrcShown;
    if (targets.ultrastar) {
        if (prepared.ultrastarText && prepared.ultrastarText->file.failed()) return targets.ultrastar->textShown;
        if (prepared.ultrastarAudio && prepared.ultrastarAudio->failed()) return targets.ultrastar->audioShown;
        if (prepared.ultrastarInstrumental && prepared.ultrastarInstrumental->failed()) return targets.ultrastar->instrumentalShown;
    }
    if (prepared.audio) return targets.audioShown;
    if (prepared.ultrastarAudio) return targets.ultrastar->audioShown;  // its synthesizer failed
    return task.outputShown;
}

// The UltraStar song's files, once written: its folder entered (made where missing, never through
// a link), each file moved to its name there and added to the song's placements.
SongResult placeUltraStar(const System& system, const OutputRegistry& outputs, Flush flush, PreparedSong& prepared) {
    SongTargets::UltraStar& ultrastar = *prepared.targets.ultrastar;
    Files::Entered entered = system.files.enterFolder(*ultrastar.parent, ultrastar.name);
    if (!entered.folder) {
        return {entered.kind == PathKind::Link ? Failure::FolderIsLink : Failure::FolderUnmade, std::nullopt, ultrastar.shown};
    }
    struct File {
        OutputFile* file;
        OutputTarget& target;
        const std::string& shown;
    };
    const File files[] = {
        {&prepared.ultrastarText->file, ultrastar.text, ultrastar.textShown},
        {prepared.ultrastarAudio ? &*prepared.ultrastarAudio : nullptr, ultrastar.audio, ultrastar.audioShown},
        {prepared.ultrastarInstrumental ? &*prepared.ultrastarInstrumental : nullptr, ultrastar.instrumental,
         ultrastar.instrumentalShown},
    };
    for (const File& each : files) {
        if (each.file == nullptr) continue;
        if (!each.file->finish(flush)) return {Failure::CannotWrite, std::nullopt, each.shown};
        OutputTarget inFolder;
        if (const Failure failure = targetIn(entered.folder, each.target.name, system, outputs, inFolder); failure != Failure::None) {
            return {failure, std::nullopt, each.shown};
        }
        each.target = inFolder;
        each.file->retarget(std::move(inFolder));
        prepared.placements.push_back(each.file->placement());
        prepared.shown.push_back(each.shown);
    }
    return {};
}

// Converts the song into temporary files; the result says why not, if it did not.
SongResult prepare(const SongTask& task, const System& system, SongObserver& observer, const OutputRegistry& outputs,
                   Flush flush, PreparedSong& prepared) {
    Planned planned = planOutputs(task, system, outputs);
    if (!planned.targets) return planned.refused;
    SongTargets& targets = prepared.targets = std::move(*planned.targets);
    // The words' code page: named, or guessed from the words when asked for or when an .lrc
    // file's words need one; without either, the MIDI file keeps their bytes.
    const SongPlan& plan = task.plan;
    Options options;
    options.lyrics = plan.lyrics;
    options.title = stemOf(fileNameOf(task.song));
    options.utf8Words = plan.utf8 && (plan.codePage || plan.guessCodePage);
    options.lrcWordTimes = plan.lrcWordTimes;
    std::unique_ptr<WordsEncoding> named;
    if (plan.codePage) {
        named = converterFor(system, *plan.codePage);
        if (!named) return {Failure::NoConverter, std::nullopt, std::string(plan.codePage->name)};
        options.wordsEncoding = named.get();
    }
    GuessedCodePage guess(plan, system, observer);
    if (plan.guessCodePage || (plan.textOutputs() && !plan.codePage)) options.guess = &guess;
    std::optional<TextFile>& lrc = prepared.lrc;
    if (targets.lrc) {
        lrc.emplace(system.files, *targets.lrc);
        options.lrc = &*lrc;
    }
    std::vector<SongAudio::Output> audio;
    if (targets.ultrastar) {
        const UltraStarFileNames files = ultrastarFileNames(targets.ultrastar->name);
        options.ultrastar = &prepared.ultrastarText.emplace(system.files, targets.ultrastar->text);
        options.ultrastarHeaders = {options.title, folderNameOf(task.song), files.audio,
                                    plan.synthesizers ? files.instrumental : std::string()};
        if (plan.synthesizers) {
            // Rendered only once the song's text is written: no audio for a song without words.
            const bool* written = &prepared.ultrastarText->written;
            audio.push_back({&prepared.ultrastarAudio.emplace(system.files, targets.ultrastar->audio), AudioFormat::Ogg, false, written});
            audio.push_back({&prepared.ultrastarInstrumental.emplace(system.files, targets.ultrastar->instrumental), AudioFormat::Ogg,
                             true, written});
        }
    }
    if (targets.audio && plan.synthesizers) audio.push_back({&prepared.audio.emplace(system.files, *targets.audio), *plan.audio});
    if (!audio.empty()) options.writer = &prepared.songAudio.emplace(*plan.synthesizers, std::move(audio), observer.melody);
    observer.melody.reset();
    const std::unique_ptr<SongReader> song = system.files.openSong(task.song);
    if (!song) return {Failure::SongUnreadable};
    OutputFile& midi = prepared.midi.emplace(system.files, targets.midi);
    const Outcome outcome = convertSong(*song, midi, observer, options);
    if (outcome.stop && outcome.stop->reason == StopReason::NoConverter) {
        return {Failure::NoConverter, std::nullopt, guess.missing()};
    }
    if (outcome.status == Outcome::Status::Stopped) return {Failure::Stopped, outcome.stop};
    if (outcome.status == Outcome::Status::SinkFailed || !midi.finish(flush)) {
        return {Failure::CannotWrite, std::nullopt, failedOutput(task, prepared)};
    }
    SongResult result;
    result.lrc = plan.lrc ? LrcResult::NotBesideAFile : LrcResult::NotAsked;
    result.ultrastar = plan.ultrastar ? BesideResult::NotBesideAFile : BesideResult::NotAsked;
    result.audio = plan.audio ? BesideResult::NotBesideAFile : BesideResult::NotAsked;
    if (!targets.midi.replaceable) {
        // A device or a pipe takes the bytes at the end; nothing is put beside it.
        if (!midi.writeHeld()) return {Failure::CannotWrite, std::nullopt, task.outputShown};
        return result;
    }
    prepared.placements = {midi.placement()};
    prepared.shown = {task.outputShown};
    if (lrc && lrc->written) {
        if (!lrc->file.finish(flush)) return {Failure::CannotWrite, std::nullopt, targets.lrcShown};
        prepared.placements.push_back(lrc->file.placement());
        prepared.shown.push_back(targets.lrcShown);
        result.lrc = LrcResult::Written;
    } else if (targets.lrc) {
        result.lrc = LrcResult::NoWords;
        // An .lrc file from an earlier conversion would no longer belong to the new MIDI file.
        if (targets.lrc->identity) {
            prepared.placements.push_back({nullptr, &*targets.lrc});
            prepared.shown.push_back(targets.lrcShown);
            result.olderLrcRemoved = true;
        }
    }
    if (targets.ultrastar && prepared.ultrastarText->written) {
        if (SongResult failed = placeUltraStar(system, outputs, flush, prepared); failed.failure != Failure::None) return failed;
        result.ultrastar = BesideResult::Written;
        result.melody = observer.melody;
        result.ultrastarAudio = prepared.ultrastarAudio.has_value();
    } else if (targets.ultrastar) {
        result.ultrastar = BesideResult::NoWords;
    }
    if (prepared.audio) {
        if (!prepared.audio->finish(flush)) return {Failure::CannotWrite, std::nullopt, targets.audioShown};
        prepared.placements.push_back(prepared.audio->placement());
        prepared.shown.push_back(targets.audioShown);
        result.audio = BesideResult::Written;
    }
    return result;
}

}  // namespace

std::string stemOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

bool hasSongExtension(std::string_view name) {
    constexpr std::string_view EXTENSION = ".zuno";
    if (name.size() <= EXTENSION.size()) return false;
    return std::equal(EXTENSION.begin(), EXTENSION.end(), name.end() - static_cast<std::ptrdiff_t>(EXTENSION.size()),
                      [](char expected, char actual) { return expected == std::tolower(static_cast<unsigned char>(actual)); });
}

std::string lrcNameOf(const std::string& output) {
    const std::string_view name = fileNameOf(output);
    return output.substr(0, output.size() - name.size()) + stemOf(name) + ".lrc";
}

std::string ultrastarFolderOf(const std::string& output) {
    const std::string_view name = fileNameOf(output);
    return output.substr(0, output.size() - name.size()) + stemOf(name);
}

UltraStarFileNames ultrastarFileNames(std::string_view name) {
    const std::string stem(name);
    return {stem + ".txt", stem + ".ogg", stem + " (instrumental).ogg"};
}

std::string audioNameOf(const std::string& output, AudioFormat format) {
    return ultrastarFolderOf(output) + std::string(extensionOf(format));
}

FolderHandle OutputRegistry::heldFolder(const std::string& key) const {
    const std::lock_guard<std::mutex> lock(foldersLock_);
    const auto held = folders_.find(key);
    return held == folders_.end() ? nullptr : held->second.lock();
}

void OutputRegistry::holdFolder(const std::string& key, const FolderHandle& folder) const {
    const std::lock_guard<std::mutex> lock(foldersLock_);
    folders_[key] = folder;
}

SongResult OutputRegistry::place(const System& system, std::span<const Placement> placements, std::span<const std::string> shown,
                                 Flush flush) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t index = 0; index < placements.size(); ++index) {
        const OutputTarget& target = *placements[index].target;
        if (const std::optional<FileIdentity> existing = system.files.entryIdentity(*target.folder, target.name);
            existing && placed_.contains(*existing)) {
            return {Failure::Clash, std::nullopt, shown[index]};
        }
    }
    if (!system.files.place(placements, flush)) return {Failure::CannotWrite, std::nullopt, shown.front()};
    for (const Placement& placement : placements) {
        const OutputTarget& target = *placement.target;
        if (placement.temporary == nullptr) continue;
        if (const std::optional<FileIdentity> identity = system.files.entryIdentity(*target.folder, target.name)) {
            placed_.insert(*identity);
        }
    }
    return {};
}

std::unique_ptr<PreparedSong> prepareSongFile(const SongTask& task, const System& system, SongObserver& observer,
                                              const OutputRegistry& outputs, Flush flush) {
    auto prepared = std::make_unique<PreparedSong>();
    try {
        prepared->result = prepare(task, system, observer, outputs, flush, *prepared);
    } catch (const std::bad_alloc&) {
        // Everything the conversion held has been released on the way out; the outputs are as
        // they were.
        prepared->result = {Failure::OutOfMemory};
    }
    if (prepared->result.failure != Failure::None) {
        // What was written is thrown away now, not when the song is.
        prepared->placements.clear();
        prepared->songAudio.reset();
        prepared->audio.reset();
        prepared->ultrastarInstrumental.reset();
        prepared->ultrastarAudio.reset();
        prepared->ultrastarText.reset();
        prepared->lrc.reset();
        prepared->midi.reset();
    }
    return prepared;
}

SongResult placeSongFiles(PreparedSong& prepared, const System& system, OutputRegistry& outputs, Flush flush) {
    if (prepared.result.failure != Failure::None || prepared.placements.empty()) return prepared.result;
    SongResult placed = outputs.place(system, prepared.placements, prepared.shown, flush);
    if (placed.failure != Failure::None) return placed;
    return prepared.result;
}

SongResult convertSongFile(const SongTask& task, const System& system, SongObserver& observer, OutputRegistry& outputs) {
    try {
        const std::unique_ptr<PreparedSong> prepared = prepareSongFile(task, system, observer, outputs, Flush::Now);
        return placeSongFiles(*prepared, system, outputs, Flush::Now);
    } catch (const std::bad_alloc&) {
        return {Failure::OutOfMemory};
    }
}

}  // namespace meldrix::cli
