#include "plain_report.h"

#include <algorithm>
#include <cstdio>

namespace meldrix::web {

namespace {

constexpr std::size_t KINDS_SHOWN = 4;
constexpr std::uint64_t LYRIC_RECORD_BYTES = 4;
constexpr std::uint64_t MUSIC_RECORD_BYTES = 5;

const char* sectionName(Section section) { return section == Section::Lyrics ? "lyric" : "music"; }

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string hexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// "1 record" / "3 records"
std::string count(std::uint64_t value, const char* singular, const char* plural) {
    return number(value) + " " + (value == 1 ? singular : plural);
}

}  // namespace

void PlainReport::streamRead(Section section, std::uint64_t declared, std::uint64_t read) {
    facts(section).cutShort = read < declared;
}

void PlainReport::decoderFinding(Section section, const DecoderFinding& finding) { facts(section).finding = finding; }

void PlainReport::sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) {
    facts(section).declaredBytes = declared;
    facts(section).decodedBytes = produced;
}

void PlainReport::recordFinding(Section, const RecordFinding& finding) {
    if (finding.kind == RecordFinding::Kind::UnrecognisedKind) {
        ++unrecognised_;
        const bool known = std::find(unrecognisedKinds_.begin(), unrecognisedKinds_.end(), finding.kindByte) !=
                           unrecognisedKinds_.end();
        if (!known) {
            if (unrecognisedKinds_.size() < KINDS_SHOWN) {
                unrecognisedKinds_.push_back(finding.kindByte);
            } else {
                moreKinds_ = true;
            }
        }
    } else {
        ++oddGaps_;
    }
}

void PlainReport::sectionConverted(Section section, std::uint64_t records) { facts(section).records = records; }

void PlainReport::describeSection(Section section, const SectionFacts& facts, std::vector<Notice>& notices) {
    // Why the data is short or damaged, strongest first.
    std::string cause;
    if (facts.cutShort) cause = "the song file is cut short";
    if (facts.finding) {
        std::string damage = "its compressed data is damaged";
        if (facts.finding->kind == DecoderFinding::Kind::InvalidCode) {
            damage += " " + number(facts.finding->offset) + " bytes in";
        }
        cause += cause.empty() ? damage : "; " + damage;
    }
    const bool shortfall = facts.decodedBytes < facts.declaredBytes;
    if (!shortfall) {
        if (!cause.empty()) {
            notices.push_back({Notice::Level::Problem, std::string("The ") + sectionName(section) + " section is damaged (" +
                                                           cause + ") after its end; nothing was lost."});
        }
        return;
    }
    if (cause.empty()) cause = "it holds less than its header says";
    const bool lyrics = section == Section::Lyrics;
    const std::uint64_t recordBytes = lyrics ? LYRIC_RECORD_BYTES : MUSIC_RECORD_BYTES;
    const std::uint64_t expected = (facts.declaredBytes + recordBytes - 1) / recordBytes;
    std::string text = std::string("The ") + sectionName(section) + " section ends early";
    if (facts.records) {
        text += ": " + number(*facts.records) + " of " + number(expected) + (lyrics ? " characters" : " records") +
                " recovered";
    }
    notices.push_back({Notice::Level::Problem, text + " (" + cause + ")."});
}

std::vector<Notice> PlainReport::notices() const {
    std::vector<Notice> notices;
    describeSection(Section::Lyrics, lyrics_, notices);
    describeSection(Section::Music, music_, notices);
    if (unrecognised_ != 0) {
        std::string kinds;
        for (const std::uint8_t kind : unrecognisedKinds_) kinds += (kinds.empty() ? "" : ", ") + hexByte(kind);
        if (moreKinds_) kinds += ", ...";
        notices.push_back({Notice::Level::Problem, count(unrecognised_, "music record", "music records") +
                                                       " of an unknown kind (" + kinds +
                                                       ") left out; the music after them keeps its timing."});
    }
    if (oddGaps_ != 0) {
        notices.push_back({Notice::Level::Problem,
                           count(oddGaps_, "note ends", "notes end") +
                               " unusually long after the event before (over 300 ticks, about 5 seconds); kept as written."});
    }
    if (stop_) {
        const char* section = sectionName(stop_->section);
        std::string why;
        switch (stop_->reason) {
        case StopReason::EndOfFileInHeader:
            why = stop_->section == Section::Lyrics ? "The file is empty or too short to be a song."
                                                    : "The file ends before its music section: it is cut short.";
            break;
        case StopReason::NegativeLength:
            why = std::string("The ") + section +
                  " section's header gives an impossible length: this is not a song file, or a badly damaged one.";
            break;
        case StopReason::TrackTooLong:
            why = std::string("The ") + section + " track would be too long for a MIDI file.";
            break;
        case StopReason::OutOfMemory: why = "The browser ran out of memory converting this song."; break;
        }
        notices.push_back({Notice::Level::Stop, why + " No MIDI file was made."});
    }
    return notices;
}

}  // namespace meldrix::web
