// One song file into one MIDI file: the way the program converts, for a single run and for each
// song of a collection.
#include "song_conversion.h"

#include <new>

namespace meldrix::cli {

namespace {

// The folders on the way to a collection's output, made where missing.
SongResult makeFolders(const OutputFolders& folders, System& system) {
    std::string folder = folders.root;
    std::string shown = folders.rootShown;
    for (const std::string& name : folders.below) {
        folder = joinPath(folder, name);
        shown = joinPath(shown, name);
        const PathKind kind = system.nameKind(folder);
        if (kind == PathKind::Folder) continue;
        if (kind == PathKind::Link) return {Failure::FolderIsLink, std::nullopt, shown};
        if (kind != PathKind::Missing || !system.makeFolder(folder)) return {Failure::FolderUnmade, std::nullopt, shown};
    }
    return {};
}

// A collection writes only inside its output folder: nothing is written through a link there,
// into a pipe, or over one of the songs.
Failure checkInsideFolder(const SongTask& task, System& system, const OutputRegistry& outputs) {
    switch (system.nameKind(task.output)) {
    case PathKind::Missing:
    case PathKind::File: break;
    case PathKind::Link: return Failure::OutputIsLink;
    default: return Failure::OutputNotAFile;
    }
    return outputs.isASong(system, task.output) ? Failure::OutputIsASong : Failure::None;
}

// Writes the .lrc file's text beside the MIDI file, replacing any older one whole.
LrcResult writeLrc(const SongTask& task, const std::string& text, System& system, const OutputRegistry& outputs) {
    if (text.empty()) return LrcResult::NoWords;
    const std::string name = lrcNameOf(task.output);
    if (name == task.output) return LrcResult::CannotWrite;  // never over the MIDI file itself
    if (task.folders) {
        // Inside a collection's folder: nothing written through a link, or over a song.
        const PathKind kind = system.nameKind(name);
        if ((kind != PathKind::Missing && kind != PathKind::File) || outputs.isASong(system, name)) {
            return LrcResult::CannotWrite;
        }
    }
    const std::optional<OutputTarget> target = system.checkOutput(name, task.song);
    if (!target || !target->replaceable) return LrcResult::CannotWrite;
    OutputFile file(system, *target);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return file.write(bytes) && file.commit() ? LrcResult::Written : LrcResult::CannotWrite;
}

// Guesses the code page of the song's words from the words themselves (the lyric section alone
// is read); nothing when the song cannot be read.
std::optional<CodePageGuess> guessCodePage(const std::string& song, System& system) {
    const std::unique_ptr<SongReader> reader = system.openSong(song);
    if (!reader) return std::nullopt;
    const std::string words = songWords(*reader);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(words.data()), words.size());
    return codePageOfGuess(system.detectCodePage(bytes), bytes);
}

SongResult convert(const SongTask& task, System& system, SongObserver& observer, OutputRegistry& outputs) {
    if (task.folders) {
        if (SongResult made = makeFolders(*task.folders, system); made.failure != Failure::None) return made;
        if (const Failure failure = checkInsideFolder(task, system, outputs); failure != Failure::None) return {failure};
    }
    // The words' code page: named, or guessed when asked for. Without either, an .lrc file's
    // words are read in the guessed one all the same; the MIDI file keeps their bytes.
    std::optional<CodePage> codePage = task.codePage;
    std::optional<CodePage> lrcCodePage;
    if (task.guessCodePage || (task.lrc && !task.codePage)) {
        const std::optional<CodePageGuess> guess = guessCodePage(task.song, system);
        if (guess) observer.codePageGuessed(*guess);
        const std::optional<CodePage> guessed = guess ? guess->page : std::nullopt;
        if (task.guessCodePage) {
            codePage = guessed;
        } else {
            lrcCodePage = guessed;
        }
    }
    Options options = task.options;
    options.utf8Words = options.utf8Words && codePage;  // a song whose code page is not known keeps its bytes
    std::unique_ptr<WordsEncoding> encoding;
    if (codePage) {
        encoding = system.wordsEncoding(*codePage);
        if (!encoding) return {Failure::NoConverter, std::nullopt, std::string(codePage->name)};
        options.wordsEncoding = encoding.get();
    }
    // The .lrc's words are read as Windows-1252 when their code page is neither named nor guessed.
    std::string lrcText;
    std::unique_ptr<WordsEncoding> lrcEncoding;
    if (task.lrc) {
        options.lrc = &lrcText;
        if (!encoding) {
            const CodePage lrcPage = lrcCodePage.value_or(*codePageNamed("windows-1252"));
            lrcEncoding = system.wordsEncoding(lrcPage);
            if (!lrcEncoding) return {Failure::NoConverter, std::nullopt, std::string(lrcPage.name)};
            options.lrcEncoding = lrcEncoding.get();
        }
    }
    const std::unique_ptr<SongReader> song = system.openSong(task.song);
    if (!song) return {Failure::SongUnreadable};
    const std::optional<OutputTarget> target = system.checkOutput(task.output, task.song);
    if (!target) return {Failure::OutputRefused};
    OutputFile file(system, *target);
    const Outcome outcome = convertSong(*song, file, observer, options);
    if (outcome.status == Outcome::Status::Stopped) return {Failure::Stopped, outcome.stop};
    if (outcome.status == Outcome::Status::SinkFailed || !file.finish()) return {Failure::CannotWrite};
    SongResult result(outputs.place(system, file, task.output));
    if (result.failure == Failure::None && task.lrc) {
        // Beside a file only: not "/dev/null.lrc" for a MIDI file sent to a device or a pipe.
        result.lrc = target->replaceable ? writeLrc(task, lrcText, system, outputs) : LrcResult::NotBesideAFile;
    }
    return result;
}

}  // namespace

std::string stemOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string lrcNameOf(const std::string& output) {
    const std::string_view name = fileNameOf(output);
    return output.substr(0, output.size() - name.size()) + stemOf(name) + ".lrc";
}

bool OutputRegistry::isASong(System& system, const std::string& output) const {
    const std::optional<FileIdentity> identity = system.identityOf(output);
    return identity && songs_.contains(*identity);
}

Failure OutputRegistry::place(System& system, OutputFile& file, const std::string& output) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const std::optional<FileIdentity> existing = system.identityOf(output); existing && placed_.contains(*existing)) {
        return Failure::Clash;
    }
    if (!file.commit()) return Failure::CannotWrite;
    if (const std::optional<FileIdentity> identity = system.identityOf(output)) placed_.insert(*identity);
    return Failure::None;
}

SongResult convertSongFile(const SongTask& task, System& system, SongObserver& observer, OutputRegistry& outputs) {
    try {
        return convert(task, system, observer, outputs);
    } catch (const std::bad_alloc&) {
        // Everything the conversion held has been released on the way out; the output is as it was.
        return {Failure::OutOfMemory};
    }
}

}  // namespace meldrix::cli
