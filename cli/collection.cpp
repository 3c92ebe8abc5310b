// `MELDRIX --out-dir DIR PATH...`: the songs the paths lead to, found once each, converted on a
// plain pool of threads, one line for each that needs attention, a summary.
#include "collection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "messages.h"
#include "song_conversion.h"

namespace meldrix::cli {

namespace {

// Folders deeper than this below a path are not searched: the names would pass what systems
// take, and no collection is laid out so.
constexpr int MAX_FOLDER_DEPTH = 64;
constexpr std::size_t PROGRESS_BAR_WIDTH = 40;
// Songs converted at a time, at most; and the temporary files a batch gathers before they are
// made durable and put in place. Together within the temporary files that may be in being.
constexpr std::size_t MAX_WORKERS = 256;
constexpr std::size_t BATCH_FILES = 512;
constexpr std::size_t BATCH_SONGS = 128;
// (At most two batches are in being: one being put in place, the next one gathering.)
static_assert(MAX_WORKERS * MAX_FILES_PER_SONG + 2 * (BATCH_FILES + MAX_FILES_PER_SONG) <= MAX_TEMPORARY_FILES);
// The width of the column of guessed code pages: "windows-1252?" and a space or two.
constexpr std::size_t CODE_PAGE_COLUMN = 15;
// The width of the column of melodies: "ch 16 9999/9999" and a space or two.
constexpr std::size_t MELODY_COLUMN = 17;

// One song of the collection: its task, the name it is shown by, and a failure known before it
// is tried (a clash of names, a path that is no song file).
struct Song {
    SongTask task;
    std::string shown;
    Failure known = Failure::None;
};

// A line of the report about something other than a song's conversion.
struct Notice {
    std::string shown;
    std::string message;
    bool failed = false;  // makes the exit status 1
};

enum class Result { Converted, ConvertedWithWarnings, Failed };

// Finds the songs the request names. Each folder is entered once and each file taken once, by
// identity, whatever names lead to them: a link back up a tree ends the search there.
class SongSearch {
public:
    SongSearch(const CollectionRequest& request, const System& system)
        : request_(request), system_(system), outputFolder_(fullPath(request.outputFolder)),
          extension_(request.plan.extension()) {}

    void searchPath(const std::string& path) {
        const std::string full = fullPath(path);
        switch (system_.files.pathKind(full)) {
        case PathKind::File: addSong(full, path, {}, std::string(fileNameOf(path))); break;
        case PathKind::Folder:
            if (!request_.outputFolder.empty()) {
                searchFolder(full, path, {}, 0);
                break;
            }
            [[fallthrough]];  // beside each song: only songs are named
        default: songs_.push_back({SongTask{full, "", "", request_.plan, std::nullopt}, path, Failure::SongUnreadable}); break;
        }
    }

    std::vector<Song>& songs() { return songs_; }
    std::vector<Notice>& notices() { return notices_; }
    // Every song's file, so that no output is ever one of them.
    std::set<FileIdentity> songFiles() const { return files_; }

private:
    void searchFolder(const std::string& folder, const std::string& shown, const std::vector<std::string>& below,
                      int depth) {
        const std::optional<FileIdentity> identity = system_.files.identityOf(folder);
        if (!identity) {
            notices_.push_back({shown, "cannot be searched", true});
            return;
        }
        const auto [entered, isNew] = folders_.emplace(*identity, shown);
        if (!isNew) {
            notices_.push_back({shown, "skipped: the same folder as " + entered->second, false});
            return;
        }
        if (depth > MAX_FOLDER_DEPTH) {
            notices_.push_back({shown, "not searched: more than " + std::to_string(MAX_FOLDER_DEPTH) + " folders deep", true});
            return;
        }
        std::optional<std::vector<FolderEntry>> entries = system_.files.listFolder(folder);
        if (!entries) {
            notices_.push_back({shown, "cannot be searched", true});
            return;
        }
        std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (const FolderEntry& entry : *entries) {
            const std::string path = joinPath(folder, entry.name);
            const std::string name = joinPath(shown, entry.name);
            if (entry.kind == PathKind::Folder) {
                std::vector<std::string> deeper = below;
                deeper.push_back(entry.name);
                searchFolder(path, name, deeper, depth + 1);
            } else if (entry.kind == PathKind::File && hasSongExtension(entry.name)) {
                addSong(path, name, below, entry.name);
            }
        }
    }

    // A song, unless its file was found before under another name.
    void addSong(const std::string& source, const std::string& shown, const std::vector<std::string>& folders,
                 const std::string& fileName) {
        const std::optional<FileIdentity> identity = system_.files.identityOf(source);
        if (identity && !files_.insert(*identity).second) return;
        SongTask task;
        task.song = source;
        task.plan = request_.plan;
        const std::string stem = stemOf(fileName);
        if (request_.outputFolder.empty()) {
            // Beside the song, in its own folder.
            const std::string_view sourceFolder = std::string_view(source).substr(0, source.size() - fileName.size());
            const std::string_view shownFolder = std::string_view(shown).substr(0, shown.size() - fileName.size());
            task.folders = OutputFolders{sourceFolder.empty() ? "." : std::string(sourceFolder), std::string(shownFolder), {}};
            task.output = std::string(sourceFolder) + stem + extension_;
            task.outputShown = std::string(shownFolder) + stem + extension_;
        } else {
            task.folders = OutputFolders{outputFolder_, request_.outputFolder, folders};
            task.output = outputFolder_;
            task.outputShown = request_.outputFolder;
            for (const std::string& folder : folders) {
                task.output = joinPath(task.output, folder);
                task.outputShown = joinPath(task.outputShown, folder);
            }
            task.output = joinPath(task.output, stem + extension_);
            task.outputShown = joinPath(task.outputShown, stem + extension_);
        }
        Song song{std::move(task), shown};
        if (!outputs_.insert(song.task.output).second) song.known = Failure::Clash;
        songs_.push_back(std::move(song));
    }

    const CollectionRequest& request_;
    const System system_;
    const std::string outputFolder_;
    const std::string extension_;
    std::vector<Song> songs_;
    std::vector<Notice> notices_;
    std::map<FileIdentity, std::string> folders_;  // entered, with the name first shown
    std::set<FileIdentity> files_;
    std::set<std::string> outputs_;
};

struct SongOutcome {
    Result result = Result::Failed;
    std::string message;  // what the report says of the song; empty for one that converted cleanly
    // Before the song's name: the guess of the words' code page, when one was made, and the
    // UltraStar song's melody, when one was asked for; each padded to its column.
    std::string columns;
};

// A column's text and the spaces after it up to the column's width (at least one).
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

// Whether a song failed for want of memory, around its conversion or in it: it may convert when
// tried again alone.
bool ranOutOfMemory(const SongResult& result) {
    return result.failure == Failure::OutOfMemory || (result.stop && result.stop->reason == StopReason::OutOfMemory);
}

// What a song's conversion found, as counts, and the guess of its words' code page.
class SongReport final : public SongObserver {
public:
    SongFacts facts;
    std::optional<CodePageGuess> guess;

    void streamRead(Section section, std::uint64_t declared, std::uint64_t read) override { facts.streamRead(section, declared, read); }
    void decoderFinding(Section section, const DecoderFinding& finding) override { facts.decoderFinding(section, finding); }
    void sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) override {
        facts.sectionDecoded(section, declared, produced);
    }
    void recordFinding(Section section, const RecordFinding& finding) override { facts.recordFinding(section, finding); }
    void sectionConverted(Section section, std::uint64_t records) override { facts.sectionConverted(section, records); }
    void wordsNotInCodePage(std::uint64_t characters) override { facts.wordsNotInCodePage(characters); }
    void codePageGuessed(const CodePageGuess& guessed) override { guess = guessed; }
};

// A song converted into temporary files (or failed), waiting for its batch to be put in place.
struct PreparedOne {
    std::size_t index = 0;
    SongReport report;
    std::unique_ptr<PreparedSong> prepared;
};

// What the report says of a song, once its outputs are in place (or not).
SongOutcome outcomeOf(const Song& song, const SongResult& result, const SongReport& report) {
    try {
        std::string message = collectionLine(result, report.facts, song.task);
        if (report.guess && report.guess->page == std::nullopt && !report.guess->detected.empty() &&
            report.guess->bytesBeyondAscii != 0 && exitStatusOf(result) == EXIT_DONE) {
            message += (message.empty() ? "" : "; ") + keptWordsLine(*report.guess);
        }
        std::string columns = report.guess ? padded(guessColumn(*report.guess), CODE_PAGE_COLUMN) : std::string();
        if (song.task.plan.ultrastar) columns += padded(melodyColumn(result), MELODY_COLUMN);
        if (exitStatusOf(result) != EXIT_DONE) return {Result::Failed, std::move(message), std::move(columns)};
        return {message.empty() ? Result::Converted : Result::ConvertedWithWarnings, std::move(message), std::move(columns)};
    } catch (const std::bad_alloc&) {
        return {Result::Failed, "out of memory", {}};
    }
}

// Converts a song into temporary files, not yet durable: its batch makes them so.
PreparedOne prepareOne(const std::vector<Song>& songs, std::size_t index, const System& system, const OutputRegistry& outputs) {
    PreparedOne one;
    one.index = index;
    const Song& song = songs[index];
    if (song.known != Failure::None) {
        one.prepared = std::make_unique<PreparedSong>();
        one.prepared->result = SongResult{song.known};
    } else {
        one.prepared = prepareSongFile(song.task, system, one.report, outputs, Flush::Later);
    }
    return one;
}

// Memory held back while songs are converted side by side, given back the first time an
// allocation fails: the conversion that ran out then stops and says so (the exception that tells
// it needs memory of its own), and the song is converted again alone; threads are not started
// into the memory a conversion needs.
class MemoryReserve {
public:
    static constexpr std::size_t BYTES = 4 * 1024 * 1024;
    MemoryReserve() {
        held_ = std::unique_ptr<char[]>(new (std::nothrow) char[BYTES]);
        if (held_) std::set_new_handler(giveBack);
    }
    ~MemoryReserve() {
        std::set_new_handler(nullptr);
        held_.reset();
    }
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;

private:
    // Called by operator new when it finds no memory: it tries again once the reserve is back.
    static void giveBack() {
        std::set_new_handler(nullptr);
        held_.reset();
    }
    static inline std::unique_ptr<char[]> held_;
};

// The pool's threads, joined however the collection ends.
class Pool {
public:
    Pool() = default;
    ~Pool() {
        for (std::thread& worker : workers_) worker.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Starts up to `count` threads running `work`; as many as the system gives.
    template <typename Work>
    void start(unsigned count, const Work& work) {
        try {
            for (unsigned started = 0; started < count; ++started) workers_.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had (a process limit, no room for a stack): those made, and
            // the program's own, convert the songs.
        }
    }
    bool empty() const { return workers_.empty(); }
    void join() {
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

private:
    std::vector<std::thread> workers_;
};

std::string countOf(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The report of a collection: lines for the songs and folders that need attention, a progress
// bar on a terminal, the summary. Safe to use from several threads.
class CollectionReport {
public:
    CollectionReport(Console& console, std::size_t total, std::optional<unsigned> terminalWidth)
        : console_(console), total_(total), terminalWidth_(terminalWidth) {}

    void notice(const Notice& notice) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (notice.failed) ++foldersNotSearched_;
        line(notice.shown, notice.message);
    }

    // A song converted (or failed), its outputs not yet in place: the bar moves on.
    void songConverted() noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        try {
            if (terminalWidth_) {
                console_.print("\r\x1b[K");
                drawBar();
                console_.flush();
            }
        } catch (const std::bad_alloc&) {
        }
    }

    // Counts the song, its outputs in place (or not), then tells of it; with no memory left for
    // the line, the count stands.
    void songDone(const Song& song, const SongOutcome& outcome) noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[static_cast<int>(outcome.result)];
        try {
            if (terminalWidth_) console_.print("\r\x1b[K");  // the bar makes way for the line
            if (!outcome.columns.empty()) {
                // Columns of the guessed code pages or the melodies: one line for every song.
                line(outcome.columns + song.shown, outcome.message);
            } else if (!outcome.message.empty()) {
                line(song.shown, outcome.message);
            }
            if (terminalWidth_) drawBar();
            console_.flush();
        } catch (const std::bad_alloc&) {
        }
    }

    void summary() {
        if (terminalWidth_) console_.print("\r\x1b[K");
        std::string text = countOf(total_, "song", "songs") + ": " +
                           std::to_string(counts_[static_cast<int>(Result::Converted)]) + " converted, " +
                           std::to_string(counts_[static_cast<int>(Result::ConvertedWithWarnings)]) +
                           " converted with warnings, " + std::to_string(counts_[static_cast<int>(Result::Failed)]) +
                           " failed";
        if (foldersNotSearched_ != 0) text += "; " + countOf(foldersNotSearched_, "folder", "folders") + " not searched";
        console_.print(text + "\n");
    }

    bool anyFailed() const { return counts_[static_cast<int>(Result::Failed)] != 0 || foldersNotSearched_ != 0; }

private:
    void line(const std::string& shown, const std::string& message) {
        console_.print(printableName(message.empty() ? shown : shown + ": " + message) + "\n");
    }

    // "[####....] done/total", within the terminal's width less its last column (writing there
    // would wrap the line on some terminals and leave the bar behind at every redraw).
    void drawBar() {
        std::string count(1, ' ');
        count.append(std::to_string(done_)).append(1, '/').append(std::to_string(total_));
        const std::size_t room = *terminalWidth_ > 1 ? *terminalWidth_ - 1 : 0;
        const std::size_t width = room > count.size() + 2 ? std::min(PROGRESS_BAR_WIDTH, room - count.size() - 2) : 0;
        if (width < 4) {
            console_.print(count.substr(1, room));
            return;
        }
        const std::size_t filled = total_ == 0 ? width : done_ * width / total_;
        std::string bar = "[";
        bar.append(filled, '#').append(width - filled, '.');
        console_.print(bar + "]" + count);
    }

    Console& console_;
    std::size_t total_;
    std::optional<unsigned> terminalWidth_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    std::size_t counts_[3] = {};
    std::size_t foldersNotSearched_ = 0;
};

// Songs converted into temporary files wait here and are put in place a batch at a time: the
// batch's files made durable together (one flush for the batch, not one a file), then each
// song's outputs put in place together, then the renames made durable. A song that failed, with
// nothing to place, waits with the others, so that a batch is told in the songs' order. Safe to
// use from several threads.
class Batches {
public:
    // `later(index)` takes a song that ran out of memory among others, to be converted again
    // alone at the end; false when it cannot be (the song is then told as failed).
    Batches(const std::vector<Song>& songs, const System& system, OutputRegistry& outputs, CollectionReport& report,
            std::function<bool(std::size_t)> later)
        : songs_(songs), system_(system), outputs_(outputs), report_(report), later_(std::move(later)),
          counted_(songs.size(), 0) {}

    // Throws nothing: with no memory left to keep or place a song, it is tried again alone, or
    // told as failed, and its temporary files go.
    void add(PreparedOne one) noexcept {
        if (counted_[one.index] == 0) {
            counted_[one.index] = 1;  // once, when a song is converted again alone
            report_.songConverted();
        }
        const std::size_t files = one.prepared->placements.size();
        std::vector<PreparedOne> full;
        try {
            const std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(std::move(one));
            files_ += files;
            // Each waiting song holds its output folder open: the batch stays well within the
            // files a process may have open.
            if (files_ < BATCH_FILES && waiting_.size() < BATCH_SONGS) return;
            full.swap(waiting_);
            files_ = 0;
        } catch (const std::bad_alloc&) {
            outOfMemory(one);
            return;
        }
        place(full);
    }

    // Puts the songs still waiting in place, and makes every rename durable.
    void finish() noexcept {
        std::vector<PreparedOne> rest;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            rest.swap(waiting_);
            files_ = 0;
        }
        place(rest);
    }

private:
    void place(std::vector<PreparedOne>& batch) noexcept {
        if (batch.empty()) return;
        const std::lock_guard<std::mutex> oneAtATime(placing_);
        std::sort(batch.begin(), batch.end(), [](const PreparedOne& a, const PreparedOne& b) { return a.index < b.index; });
        std::vector<Placement> all;
        std::vector<SongResult> results;
        bool durable = false;
        try {
            for (const PreparedOne& one : batch) all.insert(all.end(), one.prepared->placements.begin(), one.prepared->placements.end());
            results.reserve(batch.size());
            durable = all.empty() || system_.files.makeDurable(all);
        } catch (const std::bad_alloc&) {
            for (PreparedOne& one : batch) outOfMemory(one);
            return;
        }
        for (PreparedOne& one : batch) {
            PreparedSong& prepared = *one.prepared;
            SongResult result{Failure::OutOfMemory};
            try {
                result = durable || prepared.placements.empty()
                             ? placeSongFiles(prepared, system_, outputs_, Flush::Later)
                             : SongResult{Failure::CannotWrite, std::nullopt, prepared.shown.front()};
            } catch (const std::bad_alloc&) {
                // Put in place, perhaps, but not known so: converted again alone, or told.
            }
            results.push_back(std::move(result));  // room reserved: no allocation
        }
        try {
            if (!all.empty()) system_.files.makeDurable(all);  // the renames
        } catch (const std::bad_alloc&) {
            // The renames are made durable by the next batch's flush, or by the system in time.
        }
        for (std::size_t index = 0; index < batch.size(); ++index) {
            if (results[index].failure == Failure::OutOfMemory) {
                outOfMemory(batch[index]);
            } else {
                tell(batch[index], results[index]);
            }
        }
    }

    void outOfMemory(PreparedOne& one) noexcept {
        one.prepared.reset();  // its temporary files go
        if (!later_(one.index)) tell(one, SongResult{Failure::OutOfMemory});
    }

    void tell(const PreparedOne& one, const SongResult& result) noexcept {
        report_.songDone(songs_[one.index], outcomeOf(songs_[one.index], result, one.report));
    }

    const std::vector<Song>& songs_;
    const System system_;
    OutputRegistry& outputs_;
    CollectionReport& report_;
    const std::function<bool(std::size_t)> later_;
    std::vector<std::uint8_t> counted_;  // by song: its conversion counted on the bar
    std::mutex placing_;
    std::mutex mutex_;
    std::vector<PreparedOne> waiting_;
    std::size_t files_ = 0;  // the waiting songs' temporary files
};

}  // namespace

int convertCollection(const CollectionRequest& request, const System& system, Console& console) {
    if (!request.outputFolder.empty() && !system.files.makeFolders(request.outputFolder)) {
        console.printf("Cannot open output folder %s\n", printableName(request.outputFolder).c_str());
        return EXIT_NOT_CONVERTED;
    }
    if (request.plan.ultrastar && !request.plan.synthesizers) console.print(std::string(NO_AUDIO_IN_THIS_BUILD) + "\n");
    SongSearch search(request, system);
    for (const std::string& path : request.paths) search.searchPath(path);
    const std::vector<Song>& songs = search.songs();
    CollectionReport report(console, songs.size(), system.console.terminalWidth(ConsoleStream::Output));
    for (const Notice& notice : search.notices()) report.notice(notice);
    OutputRegistry outputs(search.songFiles());

    // A plain pool: each worker takes the next song until none is left. A song that runs out of
    // memory while others are converted beside it is tried again at the end, alone, and the
    // worker that met it stops.
    std::atomic<std::size_t> next{0};
    std::mutex laterLock;
    std::vector<std::size_t> later;
    later.reserve(songs.size());  // no allocation in a worker after this
    const MemoryReserve reserve;
    Pool pool;
    const auto tryLater = [&](std::size_t index) {
        if (pool.empty()) return false;
        const std::lock_guard<std::mutex> lock(laterLock);
        later.push_back(index);  // room reserved: no allocation
        return true;
    };
    Batches batches(songs, system, outputs, report, tryLater);
    const auto work = [&] {
        for (std::size_t index = next++; index < songs.size(); index = next++) {
            try {
                PreparedOne one = prepareOne(songs, index, system, outputs);
                const SongResult& result = one.prepared->result;
                if (!ranOutOfMemory(result) || !tryLater(index)) {
                    batches.add(std::move(one));
                    continue;
                }
            } catch (const std::bad_alloc&) {
                // Not even the song's place in the report could be made.
                if (!tryLater(index)) {
                    report.songDone(songs[index], {Result::Failed, "out of memory", {}});
                    continue;
                }
            }
            // Memory is short with this many songs at a time: this worker stops, and its thread's
            // memory goes to the others.
            return;
        }
    };
    // Each song being converted may hold MAX_FILES_PER_SONG temporary files, beside those of a batch waiting.
    const auto workers = static_cast<unsigned>(std::clamp<std::size_t>(
        std::min<std::size_t>(request.jobs, MAX_WORKERS), 1, std::max<std::size_t>(songs.size(), 1)));
    pool.start(workers - 1, work);
    work();
    pool.join();
    work();  // alone, the songs no worker took (each may have stopped for want of memory)
    std::sort(later.begin(), later.end());
    for (const std::size_t index : later) {
        try {
            batches.add(prepareOne(songs, index, system, outputs));
        } catch (const std::bad_alloc&) {
            report.songDone(songs[index], {Result::Failed, "out of memory", {}});
        }
    }
    batches.finish();

    report.summary();
    return report.anyFailed() ? EXIT_NOT_CONVERTED : EXIT_DONE;
}

}  // namespace meldrix::cli
