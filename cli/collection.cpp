#include "collection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "command_line.h"
#include "output_file.h"
#include "song_report.h"

namespace meldrix::cli {

namespace {

// Folders deeper than this below a path are not searched (a link that leads back up would
// otherwise be followed for ever).
constexpr int MAX_FOLDER_DEPTH = 64;
constexpr std::size_t PROGRESS_BAR_WIDTH = 40;

// One song to convert: where it is, and where its MIDI file goes.
struct Song {
    std::string source;
    std::string output;
    std::string title;  // for a .kar file's title line
    std::string problem;  // set when the song cannot even be tried
};

enum class Result { Converted, ConvertedWithWarnings, Failed };

bool endsWithSongExtension(const std::string& name) {
    constexpr std::string_view EXTENSION = ".zuno";
    if (name.size() <= EXTENSION.size()) return false;
    return std::equal(EXTENSION.begin(), EXTENSION.end(), name.end() - static_cast<std::ptrdiff_t>(EXTENSION.size()),
                      [](char expected, char actual) { return expected == std::tolower(static_cast<unsigned char>(actual)); });
}

// A file name less its extension: "Song.ZUNO" gives "Song".
std::string stemOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Finds the song files below `folder` (relative names from `relative`), in name order.
void findSongs(System& system, const std::string& folder, const std::string& relative, int depth,
               std::vector<std::pair<std::string, std::string>>& found) {
    if (depth > MAX_FOLDER_DEPTH) return;
    std::optional<std::vector<FolderEntry>> entries = system.listFolder(folder);
    if (!entries) return;
    std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : *entries) {
        const std::string path = folder + "/" + entry.name;
        const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.kind == PathKind::Folder) {
            findSongs(system, path, name, depth + 1, found);
        } else if (entry.kind == PathKind::File && endsWithSongExtension(entry.name)) {
            found.emplace_back(path, name);
        }
    }
}

// Every song the request names, with its output; the same output twice is a problem of the
// second song.
std::vector<Song> songsOf(const CollectionRequest& request, System& system) {
    const std::string extension = request.lyrics == LyricStyle::Karaoke ? ".kar" : ".mid";
    std::vector<Song> songs;
    std::set<std::string> outputs;
    const auto add = [&](const std::string& source, const std::string& relative) {
        Song song{source, request.outputFolder + "/" + stemOf(relative) + extension, stemOf(std::string(fileNameOf(relative))), ""};
        if (!outputs.insert(song.output).second) song.problem = "another song already converts to " + song.output;
        songs.push_back(std::move(song));
    };
    for (const std::string& path : request.paths) {
        switch (system.pathKind(path)) {
        case PathKind::File: add(path, std::string(fileNameOf(path))); break;
        case PathKind::Folder: {
            std::vector<std::pair<std::string, std::string>> found;
            findSongs(system, path, "", 0, found);
            for (const auto& [source, relative] : found) add(source, relative);
            break;
        }
        default: songs.push_back({path, "", "", "cannot be read"}); break;
        }
    }
    return songs;
}

struct SongOutcome {
    Result result = Result::Failed;
    std::string message;  // what the report says of the song; empty for one that converted cleanly
};

SongOutcome convertOne(const Song& song, LyricStyle lyrics, System& system) {
    if (!song.problem.empty()) return {Result::Failed, song.problem};
    if (!system.makeFolders(folderOf(song.output))) return {Result::Failed, "cannot make the folder of " + song.output};
    const std::unique_ptr<SongReader> reader = system.openSong(song.source);
    if (!reader) return {Result::Failed, "cannot be read"};
    const std::optional<OutputTarget> target = system.checkOutput(song.output, song.source);
    if (!target) return {Result::Failed, "cannot write " + song.output};
    OutputFile output(system, *target);
    SongReport report;
    Options options;
    options.lyrics = lyrics;
    options.title = song.title;
    const meldrix::Outcome outcome = convertSong(*reader, output, report, options);
    if (outcome == meldrix::Outcome::Stopped) return {Result::Failed, "not converted: " + report.stopReason()};
    if (outcome == meldrix::Outcome::SinkFailed || !output.commit()) return {Result::Failed, "cannot write " + song.output};
    const std::string damage = report.damage();
    if (!damage.empty()) return {Result::ConvertedWithWarnings, "damaged, converted what it holds: " + damage};
    return {Result::Converted, ""};
}

// The report of a collection: lines for the songs that need attention, a progress bar on a
// terminal, the summary. Safe to use from several threads.
class CollectionReport {
public:
    CollectionReport(Console& console, std::size_t total, bool terminal)
        : console_(console), total_(total), terminal_(terminal) {}

    void songDone(const Song& song, const SongOutcome& outcome) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[static_cast<int>(outcome.result)];
        ++done_;
        if (terminal_) console_.print("\r\x1b[K");  // the bar makes way for the line
        if (!outcome.message.empty()) {
            std::string line = printableName(song.source);
            line.append(": ").append(outcome.message).append("\n");
            console_.print(line);
        }
        if (terminal_) drawBar();
        console_.flush();
    }

    void summary() {
        if (terminal_) console_.print("\r\x1b[K");
        console_.printf("%zu songs: %zu converted, %zu converted with warnings, %zu failed\n", total_,
                        counts_[static_cast<int>(Result::Converted)],
                        counts_[static_cast<int>(Result::ConvertedWithWarnings)],
                        counts_[static_cast<int>(Result::Failed)]);
    }

    bool anyFailed() const { return counts_[static_cast<int>(Result::Failed)] != 0; }

private:
    void drawBar() {
        const std::size_t filled = total_ == 0 ? PROGRESS_BAR_WIDTH : done_ * PROGRESS_BAR_WIDTH / total_;
        std::string bar = "[";
        bar.append(filled, '#').append(PROGRESS_BAR_WIDTH - filled, '.');
        bar += "] " + std::to_string(done_) + "/" + std::to_string(total_);
        console_.print(bar);
    }

    Console& console_;
    std::size_t total_;
    bool terminal_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    std::size_t counts_[3] = {};
};

}  // namespace

int convertCollection(const CollectionRequest& request, System& system, Console& console) {
    if (!system.makeFolders(request.outputFolder)) {
        console.printf("Cannot open output folder %s\n", printableName(request.outputFolder).c_str());
        return EXIT_STOPPED;
    }
    const std::vector<Song> songs = songsOf(request, system);
    CollectionReport report(console, songs.size(), system.isTerminal(ConsoleStream::Output));

    // A plain pool: each worker takes the next song until none is left.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < songs.size(); index = next++) {
            SongOutcome outcome;
            try {
                outcome = convertOne(songs[index], request.lyrics, system);
            } catch (const std::bad_alloc&) {
                outcome = {Result::Failed, "out of memory"};
            }
            report.songDone(songs[index], outcome);
        }
    };
    const unsigned workers = std::max(1u, std::min<unsigned>(request.jobs, static_cast<unsigned>(songs.size())));
    std::vector<std::thread> pool;
    for (unsigned worker = 1; worker < workers; ++worker) pool.emplace_back(work);
    work();
    for (std::thread& worker : pool) worker.join();

    report.summary();
    return report.anyFailed() ? EXIT_STOPPED : EXIT_CONVERTED;
}

}  // namespace meldrix::cli
