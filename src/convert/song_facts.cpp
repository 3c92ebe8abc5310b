/*
 * Keeps per-section facts about a song as reading, decoding and conversion report them, along with
 * counts of record findings and the distinct kind bytes of unrecognised records.
 */
#include <algorithm>

#include "convert/lyric_conversion.h"
#include "convert/music_conversion.h"
#include "meldrix/meldrix.h"

namespace meldrix {

void SongFacts::streamRead(Section section, std::uint64_t declared, std::uint64_t read) {
    facts(section).declaredStream = declared;
    facts(section).readStream = read;
}

void SongFacts::decoderFinding(Section section, const DecoderFinding& finding) { facts(section).decoderFinding = finding; }

void SongFacts::sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) {
    const std::uint64_t recordBytes = section == Section::Lyrics ? LYRIC_RECORD_SIZE : MUSIC_RECORD_SIZE;
    facts(section).declaredBytes = declared;
    facts(section).decodedBytes = produced;
    // Rounds up, so a partial trailing record counts as a whole one: with a record size of 10, a
    // declared length of 25 gives 3 records.
    facts(section).declaredRecords = (declared + recordBytes - 1) / recordBytes;
}

void SongFacts::recordFinding(Section, const RecordFinding& finding) {
    if (finding.kind == RecordFinding::Kind::GapOutOfRange) {
        ++oddGaps_;
        return;
    }
    ++unrecognised_;
    const auto kept = kinds_.begin() + static_cast<std::ptrdiff_t>(kindCount_);
    // A kind byte already kept is counted above but not stored twice; only the first KINDS_KEPT
    // distinct bytes are stored, and any further new one only sets moreKinds_.
    if (std::find(kinds_.begin(), kept, finding.kindByte) != kept) return;
    if (kindCount_ < KINDS_KEPT) {
        kinds_[kindCount_++] = finding.kindByte;
    } else {
        moreKinds_ = true;
    }
}

void SongFacts::sectionConverted(Section section, std::uint64_t records) { facts(section).records = records; }

}  // namespace meldrix
