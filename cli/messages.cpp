#include "messages.h"

#include <vector>

#include "console.h"

namespace meldrix::cli {

namespace {

const char* nameOf(Section section) { return section == Section::Lyrics ? "lyric" : "music"; }

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// What was wrong with a song that converted and what was salvaged; empty when nothing was.
std::string damageOf(const SongFacts& facts) {
    std::vector<std::string> parts;
    for (const Section section : {Section::Lyrics, Section::Music}) {
        const SongFacts::SectionFacts& f = facts.of(section);
        if (f.cutShort()) {
            parts.push_back(std::string("the file ends inside the ") + nameOf(section) + " section (" +
                            std::to_string(f.readStream) + " of " + std::to_string(f.declaredStream) + " bytes there)");
        }
        if (f.decoderFinding) parts.push_back(std::string("the ") + nameOf(section) + " section's data is corrupt");
        if (f.shortfall()) {
            parts.push_back(std::to_string(f.records.value_or(0)) + " of " + std::to_string(f.declaredRecords) + " " +
                            nameOf(section) + " records recovered");
        }
    }
    if (facts.unrecognisedRecords() != 0) {
        parts.push_back(std::to_string(facts.unrecognisedRecords()) + " music records of an unknown kind left out");
    }
    if (facts.oddGaps() != 0) parts.push_back(std::to_string(facts.oddGaps()) + " note endings at odd times");
    return joined(parts);
}

std::string stopReasonOf(const Stop& stop) {
    switch (stop.reason) {
    case StopReason::EndOfFileInHeader:
        return std::string("the file ends in the ") + nameOf(stop.section) + " section's header: cut short, or not a song file";
    case StopReason::NegativeLength:
        return std::string("its ") + nameOf(stop.section) + " section header is impossible: not a song file";
    case StopReason::TrackTooLong: return "a track is too long for a MIDI file";
    case StopReason::OutOfMemory: return "out of memory";
    }
    return {};
}

}  // namespace

int exitStatusOf(const SongResult& result) { return result.failure == Failure::None ? EXIT_DONE : EXIT_NOT_CONVERTED; }

std::string singleRunEnding(const SongResult& result, const SongTask& task) {
    constexpr const char* WRITING = "Writing the MIDI buffer to the file... ";
    switch (result.failure) {
    case Failure::None: return std::string(WRITING) + "Done\n";
    case Failure::SongUnreadable: return "Cannot open input file " + printableName(task.song) + "\n";
    case Failure::OutputRefused: return "Cannot open output file " + printableName(task.outputShown) + "\n";
    case Failure::Stopped: return "";  // the stop's own line said why
    case Failure::CannotWrite: return WRITING + ("Cannot write output file " + printableName(task.outputShown) + "\n");
    case Failure::OutOfMemory: return "Out of memory\n";
    default: return printableName(collectionLine(result, SongFacts(), task)) + "\n";  // only in collections
    }
}

std::string collectionLine(const SongResult& result, const SongFacts& facts, const SongTask& task) {
    const std::string& output = task.outputShown;
    switch (result.failure) {
    case Failure::None: {
        const std::string damage = damageOf(facts);
        return damage.empty() ? "" : "damaged, converted what it holds: " + damage;
    }
    case Failure::SongUnreadable: return "cannot be read";
    case Failure::OutputRefused: return "cannot write " + output;
    case Failure::FolderUnmade: return "cannot make the folder " + result.folderShown;
    case Failure::FolderIsLink: return "not converted: the output's folder " + result.folderShown + " is a link";
    case Failure::OutputIsLink: return "not converted: the output " + output + " is a link";
    case Failure::OutputNotAFile: return "not converted: the output " + output + " is not a file";
    case Failure::OutputIsASong: return "not converted: the output " + output + " is one of the songs";
    case Failure::Clash: return "another song already converts to " + output;
    case Failure::Stopped: return "not converted: " + (result.stop ? stopReasonOf(*result.stop) : std::string());
    case Failure::CannotWrite: return "cannot write " + output;
    case Failure::OutOfMemory: return "out of memory";
    }
    return {};
}

}  // namespace meldrix::cli
