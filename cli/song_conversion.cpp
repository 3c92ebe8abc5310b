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
Planned enterFolders(const OutputFolders& folders, System& system, const OutputRegistry& outputs, FolderHandle& folder) {
    std::string key = folders.root;
    for (const std::string& name : folders.below) key.append(1, '\0').append(name);
    // The songs of one folder share its handle: the songs of a batch hold few files open.
    if ((folder = outputs.heldFolder(key))) return {};
    folder = system.openFolder(folders.root);
    if (!folder) return {std::nullopt, {Failure::FolderUnmade, std::nullopt, folders.rootShown}};
    std::string shown = folders.rootShown;
    for (const std::string& name : folders.below) {
        shown = joinPath(shown, name);
        System::Entered entered = system.enterFolder(*folder, name);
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
Failure targetIn(const FolderHandle& folder, const std::string& name, System& system, const OutputRegistry& outputs,
                 OutputTarget& target) {
    switch (system.entryKind(*folder, name)) {
    case PathKind::Missing:
    case PathKind::File: break;
    case PathKind::Link: return Failure::OutputIsLink;
    default: return Failure::OutputNotAFile;
    }
    target.folder = folder;
    target.name = name;
    target.path = joinPath(folder->path, name);
    target.identity = system.entryIdentity(*folder, name);
    return outputs.isASong(target.identity) ? Failure::OutputIsASong : Failure::None;
}

// Whether two targets are one file: the same file there now, or the same name in the same folder.
bool sameFile(System& system, const OutputTarget& left, const OutputTarget& right) {
    if (left.identity && left.identity == right.identity) return true;
    if (!left.folder || !right.folder || left.name != right.name) return false;
    const std::optional<FileIdentity> leftFolder = system.entryIdentity(*left.folder, ".");
    return leftFolder && leftFolder == system.entryIdentity(*right.folder, ".");
}

// Every output of the song checked, before anything is read.
Planned planOutputs(const SongTask& task, System& system, const OutputRegistry& outputs) {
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
        return {std::move(targets), {}};
    }
    const std::optional<OutputTarget> midi = system.checkOutput(task.output, task.song);
    if (!midi) return {std::nullopt, {Failure::OutputRefused, std::nullopt, task.outputShown}};
    targets.midi = *midi;
    // Beside a file only: not "/dev/null.lrc" for a MIDI file sent to a device, a pipe or the
    // program's standard output.
    if (task.plan.lrc && midi->replaceable && !midi->isStandardOutput) {
        targets.lrc = system.checkOutput(lrcName, task.song);
        if (!targets.lrc || !targets.lrc->replaceable || sameFile(system, *targets.lrc, targets.midi)) {
            return {std::nullopt, {Failure::OutputRefused, std::nullopt, targets.lrcShown}};
        }
    }
    return {std::move(targets), {}};
}

// The platform's converter for a code page, its answers kept; nothing if the platform lacks it.
std::unique_ptr<WordsEncoding> converterFor(System& system, const CodePage& page) {
    std::unique_ptr<WordsEncoding> platform = system.wordsEncoding(page);
    return platform ? std::make_unique<CachedEncoding>(std::move(platform)) : nullptr;
}

// Reads the words in the code page guessed from them, for "--encoding auto", or for an .lrc
// file's words when no code page is named: the guess is made from the words the conversion
// decodes, so the song is read once.
class GuessedCodePage final : public WordsGuess {
public:
    GuessedCodePage(const SongPlan& plan, System& system, SongObserver& observer)
        : plan_(plan), system_(system), observer_(observer) {}

    bool chooseEncoding(std::span<const std::uint8_t> words, Options& options) override {
        const CodePageGuess guess = codePageOfGuess(system_.detectCodePage(words), words);
        observer_.codePageGuessed(guess);
        if (plan_.guessCodePage) {
            // A song whose code page is not known keeps its bytes.
            options.utf8Words = options.utf8Words && guess.page;
            if (guess.page && !(options.wordsEncoding = converterFor(*guess.page))) return false;
        }
        if (plan_.lrc && options.wordsEncoding == nullptr) {
            // The .lrc's words are read as Windows-1252 when their code page is neither named nor guessed.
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
    System& system_;
    SongObserver& observer_;
    std::vector<std::unique_ptr<WordsEncoding>> converters_;
    std::string missing_;
};

// Converts the song into temporary files; the result says why not, if it did not.
SongResult prepare(const SongTask& task, System& system, SongObserver& observer, const OutputRegistry& outputs,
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
    if (plan.guessCodePage || (plan.lrc && !plan.codePage)) options.guess = &guess;
    std::optional<LrcFile>& lrc = prepared.lrc;
    if (targets.lrc) {
        lrc.emplace(system, *targets.lrc);
        options.lrc = &*lrc;
    }
    const std::unique_ptr<SongReader> song = system.openSong(task.song);
    if (!song) return {Failure::SongUnreadable};
    OutputFile& midi = prepared.midi.emplace(system, targets.midi);
    const Outcome outcome = convertSong(*song, midi, observer, options);
    if (outcome.stop && outcome.stop->reason == StopReason::NoConverter) {
        return {Failure::NoConverter, std::nullopt, guess.missing()};
    }
    if (outcome.status == Outcome::Status::Stopped) return {Failure::Stopped, outcome.stop};
    if (outcome.status == Outcome::Status::SinkFailed || !midi.finish(flush)) {
        return {Failure::CannotWrite, std::nullopt, midi.failed() || !lrc ? task.outputShown : targets.lrcShown};
    }
    SongResult result;
    result.lrc = plan.lrc ? LrcResult::NotBesideAFile : LrcResult::NotAsked;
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

FolderHandle OutputRegistry::heldFolder(const std::string& key) const {
    const std::lock_guard<std::mutex> lock(foldersLock_);
    const auto held = folders_.find(key);
    return held == folders_.end() ? nullptr : held->second.lock();
}

void OutputRegistry::holdFolder(const std::string& key, const FolderHandle& folder) const {
    const std::lock_guard<std::mutex> lock(foldersLock_);
    folders_[key] = folder;
}

SongResult OutputRegistry::place(System& system, std::span<const Placement> placements, std::span<const std::string> shown,
                                 Flush flush) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t index = 0; index < placements.size(); ++index) {
        const OutputTarget& target = *placements[index].target;
        if (const std::optional<FileIdentity> existing = system.entryIdentity(*target.folder, target.name);
            existing && placed_.contains(*existing)) {
            return {Failure::Clash, std::nullopt, shown[index]};
        }
    }
    if (!system.place(placements, flush)) return {Failure::CannotWrite, std::nullopt, shown.front()};
    for (const Placement& placement : placements) {
        const OutputTarget& target = *placement.target;
        if (placement.temporary == nullptr) continue;
        if (const std::optional<FileIdentity> identity = system.entryIdentity(*target.folder, target.name)) {
            placed_.insert(*identity);
        }
    }
    return {};
}

std::unique_ptr<PreparedSong> prepareSongFile(const SongTask& task, System& system, SongObserver& observer,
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
        prepared->lrc.reset();
        prepared->midi.reset();
    }
    return prepared;
}

SongResult placeSongFiles(PreparedSong& prepared, System& system, OutputRegistry& outputs, Flush flush) {
    if (prepared.result.failure != Failure::None || prepared.placements.empty()) return prepared.result;
    SongResult placed = outputs.place(system, prepared.placements, prepared.shown, flush);
    if (placed.failure != Failure::None) return placed;
    return prepared.result;
}

SongResult convertSongFile(const SongTask& task, System& system, SongObserver& observer, OutputRegistry& outputs) {
    try {
        const std::unique_ptr<PreparedSong> prepared = prepareSongFile(task, system, observer, outputs, Flush::Now);
        return placeSongFiles(*prepared, system, outputs, Flush::Now);
    } catch (const std::bad_alloc&) {
        return {Failure::OutOfMemory};
    }
}

}  // namespace meldrix::cli
