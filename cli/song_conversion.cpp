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

SongResult convert(const SongTask& task, System& system, Observer& observer, OutputRegistry& outputs) {
    if (task.folders) {
        if (SongResult made = makeFolders(*task.folders, system); made.failure != Failure::None) return made;
        if (const Failure failure = checkInsideFolder(task, system, outputs); failure != Failure::None) return {failure};
    }
    const std::unique_ptr<SongReader> song = system.openSong(task.song);
    if (!song) return {Failure::SongUnreadable};
    const std::optional<OutputTarget> target = system.checkOutput(task.output, task.song);
    if (!target) return {Failure::OutputRefused};
    OutputFile file(system, *target);
    const Outcome outcome = convertSong(*song, file, observer, task.options);
    if (outcome.status == Outcome::Status::Stopped) return {Failure::Stopped, outcome.stop};
    if (outcome.status == Outcome::Status::SinkFailed || !file.finish()) return {Failure::CannotWrite};
    return {outputs.place(system, file, task.output)};
}

}  // namespace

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

SongResult convertSongFile(const SongTask& task, System& system, Observer& observer, OutputRegistry& outputs) {
    try {
        return convert(task, system, observer, outputs);
    } catch (const std::bad_alloc&) {
        // Everything the conversion held has been released on the way out; the output is as it was.
        return {Failure::OutOfMemory};
    }
}

}  // namespace meldrix::cli
