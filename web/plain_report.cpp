/*
 * Turns a conversion's findings into the page's notices. When the conversion stopped, noticesOf
 * gives only the stop notice. Otherwise it builds problem notices in a fixed order: each section's
 * damage, then unknown music records, then long note gaps, then characters the code page lacks.
 * Small helpers format numbers, hex bytes and singular or plural nouns for the sentences.
 */
#include "plain_report.h"

#include <cstdio>

namespace meldrix::web {

namespace {

const char* sectionName(Section section) { return section == Section::Lyrics ? "lyric" : "music"; }

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string hexByte(std::uint8_t value) {
    char text[8];
    // Eight bytes hold "0x", two hex digits and the terminator: 7 prints "0x07".
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// "1 record" / "3 records"
std::string count(std::uint64_t value, const char* singular, const char* plural) {
    // Only exactly 1 takes the singular, so 0 reads "0 records".
    return number(value) + " " + (value == 1 ? singular : plural);
}

void describeSection(Section section, const SongFacts::SectionFacts& facts, std::vector<Notice>& notices) {
    // Why the data is short or damaged, strongest first.
    std::string cause;
    if (facts.cutShort()) cause = "the song file is cut short";
    if (facts.decoderFinding) {
        std::string damage = "its compressed data is damaged";
        if (facts.decoderFinding->kind == DecoderFinding::Kind::InvalidCode) {
            // Only an InvalidCode finding has its offset added, giving for example "its compressed
            // data is damaged 120 bytes in".
            damage += " " + number(facts.decoderFinding->offset) + " bytes in";
        }
        // Causes are joined with "; ", so a cut-short file with damaged data reads "the song file
        // is cut short; its compressed data is damaged".
        cause += cause.empty() ? damage : "; " + damage;
    }
    // With no shortfall nothing declared was lost, so any damage found is reported as lying past
    // the section's end.
    if (!facts.shortfall()) {
        if (!cause.empty()) {
            notices.push_back({Notice::Level::Problem, std::string("The ") + sectionName(section) + " section is damaged (" +
                                                           cause + ") after its end; nothing was lost."});
        }
        return;
    }
    // A shortfall with no known cause is put down to the header declaring more than the data
    // holds.
    if (cause.empty()) cause = "it holds less than its header says";
    const bool lyrics = section == Section::Lyrics;
    const std::uint64_t expected = facts.declaredRecords;
    std::string text = std::string("The ") + sectionName(section) + " section ends early";
    // The recovered count appears only when known; lyrics count characters and music counts
    // records, as in "3 of 10 characters recovered".
    if (facts.records) {
        text += ": " + number(*facts.records) + " of " + number(expected) + (lyrics ? " characters" : " records") +
                " recovered";
    }
    notices.push_back({Notice::Level::Problem, text + " (" + cause + ")."});
}

// Why a conversion stopped, in the program's judgement.
Notice stopNotice(const Stop& stop) {
    const char* section = sectionName(stop.section);
    std::string why;
    switch (stop.reason) {
    case StopReason::EndOfFileInHeader:
        why = stop.section == Section::Lyrics ? "The file is empty or too short to be a song."
                                               : "The file ends before its music section: it is cut short, or not a song file.";
        break;
    case StopReason::NegativeLength:
        why = std::string("The ") + section +
              " section's header gives an impossible length: this is not a song file, or a badly damaged one.";
        break;
    case StopReason::TrackTooLong:
        why = std::string("The ") + section + " track would be too long for a MIDI file.";
        break;
    case StopReason::OutOfMemory: why = "The browser ran out of memory converting this song."; break;
    case StopReason::NoConverter: why = "The browser cannot read the words' code page."; break;
    }
    // Every stop notice ends with the same sentence, whatever the reason.
    return {Notice::Level::Stop, why + " No MIDI file was made."};
}

}  // namespace

std::vector<Notice> noticesOf(const SongFacts& facts, const std::optional<Stop>& stop) {
    std::vector<Notice> notices;
    // A song that stopped has nothing recovered to speak of: why it stopped is the whole story,
    // as the program tells it.
    if (stop) {
        notices.push_back(stopNotice(*stop));
        return notices;
    }
    describeSection(Section::Lyrics, facts.of(Section::Lyrics), notices);
    describeSection(Section::Music, facts.of(Section::Music), notices);
    if (facts.unrecognisedRecords() != 0) {
        std::string kinds;
        // Kinds are listed as hex bytes joined by ", ", with ", ..." added when
        // moreUnrecognisedKinds reports more than those listed.
        for (const std::uint8_t kind : facts.unrecognisedKinds()) kinds += (kinds.empty() ? "" : ", ") + hexByte(kind);
        if (facts.moreUnrecognisedKinds()) kinds += ", ...";
        notices.push_back({Notice::Level::Problem, count(facts.unrecognisedRecords(), "music record", "music records") +
                                                       " of an unknown kind (" + kinds +
                                                       ") left out; the music after them keeps its timing."});
    }
    if (facts.oddGaps() != 0) {
        notices.push_back({Notice::Level::Problem,
                           count(facts.oddGaps(), "note ends", "notes end") +
                               " unusually long after the event before (over 300 ticks, about 5 seconds); kept as written."});
    }
    // Only this notice is tagged About::Words, since its count changes with the chosen code page.
    if (facts.wordsNotInCodePage() != 0) {
        notices.push_back({Notice::Level::Problem,
                           count(facts.wordsNotInCodePage(), "character", "characters") +
                               " of the words " + (facts.wordsNotInCodePage() == 1 ? "is" : "are") +
                               " not in the chosen code page: shown as \xEF\xBF\xBD and written so in the .lrc file.",
                           Notice::About::Words});
    }
    return notices;
}

}  // namespace meldrix::web
