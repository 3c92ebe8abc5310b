#include "convert/side_by_side_conversion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "concurrency/helper_thread.h"
#include "convert/music_resume_point.h"

namespace meldrix {

namespace {

// Cuts at multiples of ten records leave the progress dots where one pass prints them.
constexpr std::uint64_t RECORDS_PER_DOT = 10;
// Pieces are small enough that the thread left with the last one does not keep the other
// waiting long, and large enough that each costs little to start and put in place.
constexpr std::uint64_t PIECES = 16;
constexpr std::uint64_t MIN_PIECE_RECORDS = 20000;
// A piece may look back over at most this share of its own records for its pending note-offs.
constexpr std::uint64_t LOOK_BACK_SHARE = 4;
// Later than any time a conversion reaches: takes every pending note-off.
constexpr std::int64_t END_OF_TIME = std::int64_t{1} << 61;

// The records [begin, end) converted on their own, with times counted from the clock of the
// record before begin. Its bytes are the range [trackBegin, trackEnd) of the music track of the
// table it was converted into (one per thread, shared by that thread's pieces).
struct Piece {
    Piece(std::uint64_t first, std::uint64_t last) : begin(first), end(last) {}
    std::uint64_t begin;  // offsets
    std::uint64_t end;
    std::size_t table = 0;
    std::size_t trackBegin = 0;
    std::size_t trackEnd = 0;
    bool overflowed = false;  // its table overflowed by the piece's end: its bytes are not all there
    NoteOffSchedule schedule;
    MusicTrackState state;
    Console console{nullptr};  // recorded, printed once the pieces before it are
    bool converted = false;
};

// The music track bytes written to the table so far.
std::size_t trackSize(const TrackTable& table) {
    const TrackBuffer* track = table.buffer(MUSIC_TRACK);
    return track == nullptr ? 0 : track->size();
}

// Converts a piece from its resume point into the table; leaves it unconverted if there is no
// resume point or anything fails (the piece is then converted in order).
void convertPiece(const DecodedSection& section, std::uint64_t lookBackLimit, std::size_t tableIndex,
                  TrackTable& table, Piece& piece) noexcept {
    try {
        const std::optional<MusicResumePoint> point =
            findMusicResumePoint(section.data(), piece.begin / MUSIC_RECORD_SIZE, lookBackLimit);
        if (!point) return;
        for (const PendingNoteOff& noteOff : point->pending) {
            piece.schedule.addNoteOff(noteOff.time, noteOff.note, noteOff.velocity, noteOff.channel);
        }
        piece.table = tableIndex;
        piece.trackBegin = trackSize(table);
        convertMusicFrom(section, piece.begin, piece.end, table, piece.schedule, piece.state, piece.console);
        piece.trackEnd = trackSize(table);
        piece.overflowed = table.overflowed();
        piece.converted = true;
    } catch (...) {
        // Out of memory, most likely: nothing is lost, the piece is converted again in order.
    }
}

// The schedule with every time moved by `offset`, its note-offs in the same order.
NoteOffSchedule shifted(NoteOffSchedule& schedule, std::int64_t offset) {
    NoteOffSchedule result;
    schedule.takeAllDue(END_OF_TIME, [&](const PendingNoteOff& noteOff) {
        result.addNoteOff(noteOff.time + offset, noteOff.note, noteOff.velocity, noteOff.channel);
    });
    return result;
}

// The cuts left once those that do not fit are taken out: ascending multiples of ten records
// after `begin` and inside the covered records, each carrying no ticks over.
std::vector<std::uint64_t> usableCuts(const DecodedSection& section, std::uint64_t begin, std::uint64_t covered,
                                      const std::vector<std::uint64_t>& cuts) {
    std::vector<std::uint64_t> usable;
    for (const std::uint64_t record : cuts) {
        const std::uint64_t after = usable.empty() ? begin : usable.back() * MUSIC_RECORD_SIZE;
        if (record * MUSIC_RECORD_SIZE > after && record % RECORDS_PER_DOT == 0 &&
            record * MUSIC_RECORD_SIZE < covered && isCleanCut(section.data(), record)) {
            usable.push_back(record);
        }
    }
    return usable;
}

}  // namespace

std::size_t convertMusicInPieces(const DecodedSection& section, std::uint64_t begin, std::uint64_t coveredLength,
                                 const std::vector<std::uint64_t>& cuts, std::uint64_t lookBackLimit,
                                 TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state,
                                 Console& console) {
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    const std::vector<std::uint64_t> usable = usableCuts(section, begin, covered, cuts);
    if (usable.empty()) {
        convertMusicFrom(section, begin, covered, table, schedule, state, console);
        return 0;
    }
    // The first piece is converted here, straight into the caller's table; the others apart.
    const std::uint64_t firstEnd = usable.front() * MUSIC_RECORD_SIZE;
    std::vector<std::unique_ptr<Piece>> pieces;
    for (std::size_t index = 0; index < usable.size(); ++index) {
        const std::uint64_t end = index + 1 < usable.size() ? usable[index + 1] * MUSIC_RECORD_SIZE : covered;
        pieces.push_back(std::make_unique<Piece>(usable[index] * MUSIC_RECORD_SIZE, end));
    }

    // One table for each thread's pieces, with room for half the records at least: the pieces'
    // bytes stay where they are written, and only the pages written are ever touched.
    const std::uint64_t room =
        (covered + MUSIC_RECORD_SIZE - 1) / MUSIC_RECORD_SIZE * MAX_MUSIC_RECORD_TRACK_BYTES / 2;
    std::array<TrackTable, 2> tables{TrackTable(table.maxTrackBytes()), TrackTable(table.maxTrackBytes())};
    try {
        for (TrackTable& threadTable : tables) {
            threadTable.openTrack(MUSIC_TRACK);
            threadTable.reserve(MUSIC_TRACK, room);
        }
    } catch (const std::bad_alloc&) {
        // Not the memory for two: one pass needs less.
        for (TrackTable& threadTable : tables) threadTable.clear();
        convertMusicFrom(section, begin, covered, table, schedule, state, console);
        return 0;
    }
    {
        // Both threads take the next piece not yet taken until none is left.
        std::atomic<std::size_t> next{0};
        const auto takePieces = [&](std::size_t tableIndex) {
            for (std::size_t index = next++; index < pieces.size(); index = next++) {
                convertPiece(section, lookBackLimit, tableIndex, tables[tableIndex], *pieces[index]);
            }
        };
        std::optional<HelperThread> helper;
        try {
            helper.emplace([&takePieces] { takePieces(1); });
        } catch (const std::system_error&) {
            // No second thread: this one takes every piece.
        }
        // Should the first piece throw, the helper takes no new piece before it is joined.
        struct StopTaking {
            std::atomic<std::size_t>& next;
            std::size_t count;
            ~StopTaking() { next = count; }
        } stopTaking{next, pieces.size()};
        convertMusicFrom(section, begin, firstEnd, table, schedule, state, console);
        takePieces(0);
    }  // the helper is joined here

    // In order: each piece's text and bytes after those before it.
    std::vector<const std::uint8_t*> trackStart;
    for (TrackTable& threadTable : tables) {
        const TrackBuffer* track = threadTable.buffer(MUSIC_TRACK);
        const std::vector<std::span<const std::uint8_t>> segments = track->segments();
        trackStart.push_back(segments.empty() ? nullptr : segments.front().data());
    }
    const bool piecesHaveBytes = std::any_of(pieces.begin(), pieces.end(), [](const std::unique_ptr<Piece>& piece) {
        return piece->converted && piece->trackEnd != piece->trackBegin;
    });
    if (table.buffer(MUSIC_TRACK) == nullptr && piecesHaveBytes && !table.overflowed()) {
        table.openTrack(MUSIC_TRACK);  // as the first event appended would in one pass
    }
    for (TrackTable& threadTable : tables) table.keepBlocks(MUSIC_TRACK, threadTable, MUSIC_TRACK);
    std::size_t resumed = 0;
    std::int64_t offset = 0;  // what the held schedule's times lack: the clock at its piece's start
    for (const std::unique_ptr<Piece>& piece : pieces) {
        if (!piece->converted) {
            if (offset != 0) schedule = shifted(schedule, offset);
            offset = 0;
            convertMusicFrom(section, piece->begin, piece->end, table, schedule, state, console);
            continue;
        }
        ++resumed;
        console.print(piece->console.recorded());
        if (piece->overflowed) {
            table.markOverflowed();
        } else if (piece->trackEnd != piece->trackBegin) {
            table.appendKeptBytes(MUSIC_TRACK, {trackStart[piece->table] + piece->trackBegin,
                                                piece->trackEnd - piece->trackBegin});
        }
        offset = state.musicClock;
        schedule = std::move(piece->schedule);
        state.musicClock = offset + piece->state.musicClock;
        state.pendingDelta = piece->state.pendingDelta;
    }
    if (offset != 0) schedule = shifted(schedule, offset);
    return resumed;
}

void convertMusicSideBySide(const DecodedSection& section, std::uint64_t begin, std::uint64_t coveredLength,
                            TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console,
                            std::uint64_t minRecords) {
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    const std::uint64_t first = begin / MUSIC_RECORD_SIZE;
    const std::uint64_t records = covered / MUSIC_RECORD_SIZE;
    if (records < first + std::max(minRecords, 2 * RECORDS_PER_DOT) || !HelperThread::worthStarting()) {
        convertMusicFrom(section, begin, coveredLength, table, schedule, state, console);
        return;
    }
    const std::uint64_t pieceRecords =
        std::max(std::max((records - first) / PIECES, MIN_PIECE_RECORDS) / RECORDS_PER_DOT, std::uint64_t{1}) *
        RECORDS_PER_DOT;
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t record = first + pieceRecords; record < records; record += pieceRecords) {
        // The clean cut nearest after the even one; most records are channel events.
        std::uint64_t cut = record;
        while (cut < std::min(record + pieceRecords / 2, records) && !isCleanCut(section.data(), cut)) {
            cut += RECORDS_PER_DOT;
        }
        cuts.push_back(cut);
    }
    // Songs whose pieces cannot start apart (every note at once, say) go in one pass, without
    // the memory of the pieces: judged at the middle cut.
    const std::uint64_t lookBackLimit = pieceRecords / LOOK_BACK_SHARE;
    if (cuts.empty() || !findMusicResumePoint(section.data(), cuts[cuts.size() / 2], lookBackLimit)) {
        convertMusicFrom(section, begin, coveredLength, table, schedule, state, console);
        return;
    }
    convertMusicInPieces(section, begin, coveredLength, cuts, lookBackLimit, table, schedule, state, console);
}

}  // namespace meldrix
