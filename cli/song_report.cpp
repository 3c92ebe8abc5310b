/*
 * Turns the callbacks of one song's conversion into the plain words a collection's report gives
 * that song. Each callback records a size, flag or count in its section's facts, or in counters
 * shared by both sections. damage() then checks each section, lyrics before music, comparing
 * declared against actual sizes, and joins what it finds. stopReason() words the recorded stop, if
 * any.
 */
#include "song_report.h"

#include <vector>

namespace meldrix::cli {

namespace {

const char* nameOf(Section section) { return section == Section::Lyrics ? "lyric" : "music"; }

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    // The separator goes only between parts, so no parts give an empty string, which damage()
    // returns for an undamaged song.
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace

void SongReport::streamRead(Section section, std::uint64_t declared, std::uint64_t read) {
    facts(section).declaredStream = declared;
    facts(section).readStream = read;
}

void SongReport::decoderFinding(Section section, const DecoderFinding&) { facts(section).decoderStopped = true; }

void SongReport::sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) {
    facts(section).declaredBytes = declared;
    facts(section).decodedBytes = produced;
}

// The section is ignored, so both counters add up findings from lyrics and music alike.
void SongReport::recordFinding(Section, const RecordFinding& finding) {
    if (finding.kind == RecordFinding::Kind::UnrecognisedKind) {
        ++unrecognised_;
    } else {
        // Every finding that is not of an unrecognised kind counts as a note ending at an odd
        // time.
        ++badGaps_;
    }
}

void SongReport::sectionConverted(Section section, std::uint64_t records) { facts(section).records = records; }

std::string SongReport::damage() const {
    std::vector<std::string> parts;
    for (const Section section : {Section::Lyrics, Section::Music}) {
        const SectionFacts& f = section == Section::Lyrics ? lyrics_ : music_;
        // Only a short read is reported; reading as much as was declared, or more, adds nothing.
        if (f.readStream < f.declaredStream) {
            parts.push_back(std::string("the file ends inside the ") + nameOf(section) + " section (" +
                            std::to_string(f.readStream) + " of " + std::to_string(f.declaredStream) + " bytes there)");
        }
        if (f.decoderStopped) parts.push_back(std::string("the ") + nameOf(section) + " section's data is corrupt");
        if (f.decodedBytes < f.declaredBytes) {
            // The expected record count rounds up, so 12 declared music bytes give (12 + 4) / 5 =
            // 3 records.
            const std::uint64_t recordSize = section == Section::Lyrics ? 4 : 5;
            parts.push_back(std::to_string(f.records) + " of " +
                            std::to_string((f.declaredBytes + recordSize - 1) / recordSize) + " " + nameOf(section) +
                            " records recovered");
        }
    }
    if (unrecognised_ != 0) parts.push_back(std::to_string(unrecognised_) + " music records of an unknown kind left out");
    if (badGaps_ != 0) parts.push_back(std::to_string(badGaps_) + " note endings at odd times");
    return joined(parts);
}

std::string SongReport::stopReason() const {
    if (!stop_) return {};
    switch (stop_->reason) {
    case StopReason::EndOfFileInHeader:
        return std::string("the file ends in the ") + nameOf(stop_->section) + " section's header: cut short, or not a song file";
    case StopReason::NegativeLength:
        return std::string("its ") + nameOf(stop_->section) + " section header is impossible: not a song file";
    case StopReason::TrackTooLong: return "a track is too long for a MIDI file";
    case StopReason::OutOfMemory: return "out of memory";
    }
    return {};
}

}  // namespace meldrix::cli
