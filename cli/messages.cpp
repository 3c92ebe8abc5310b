// Every word the program says of a conversion, and the exit status it ends with.
#include "messages.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace meldrix::cli {

namespace {

// The console texts that differ between the lyric and the music section.
struct SectionTexts {
    // Opens a line with no newline; lengthRead then ends it with the length read, as in "Getting
    // lyric compressed length... 0x00000200".
    const char* gettingCompressed;
    // A printf format with one %08X, filled by stopped with the bad length when the compressed
    // field is at fault; badDecoded likewise for the uncompressed one.
    const char* badCompressed;
    const char* gettingDecoded;
    const char* badDecoded;
    // Ended by streamRead with "Done" or the too-short line; decompressing is ended by
    // sectionDecoded.
    const char* reading;
    const char* decompressing;
    // Takes the declared length first, then the length produced.
    const char* shortfall;
    // No newline: recordsConverted adds a dot per call after it, and sectionConverted ends the
    // line with "Done".
    const char* converting;
};

// Initialised in SectionTexts field order, so each text must stay in its field's place;
// MUSIC_TEXTS follows the same order.
constexpr SectionTexts LYRIC_TEXTS = {
    "Getting lyric compressed length... ",
    "Bad lyric compressed length %08X\n",
    "Getting lyric uncompressed length... ",
    "Bad lyric uncompressed length %08X\n",
    "Reading compressed lyric part into a buffer... ",
    "Decompressing the lyric part... ",
    "Uncompressed lyric sizes don't match expected: 0x%08X actual: 0x%08x\n",
    "Converting the lyric into MIDI format",
};

constexpr SectionTexts MUSIC_TEXTS = {
    "Getting MIDI compressed length... ",
    "Bad MIDI compressed length %08X\n",
    "Getting MIDI uncompressed length... ",
    "Bad MIDI uncompressed length %08X\n",
    "Reading the MIDI compress data into a buffer... ",
    "Decompressing the MIDI part... ",
    "Uncompressed MIDI sizes don't match expected: 0x%08X actual: 0x%08x\n",
    "Converting the MIDI part to MIDI format",
};

// Any section other than Lyrics gets the music texts.
const SectionTexts& textsOf(Section section) { return section == Section::Lyrics ? LYRIC_TEXTS : MUSIC_TEXTS; }

// Lengths are shown as the 32-bit numbers the header fields are.
unsigned int shown(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

std::string describeDecoderFinding(const DecoderFinding& finding) {
    if (finding.kind == DecoderFinding::Kind::BrokenChain) return "Fatal error during code expansion.\n";
    // Large enough for the fixed words, an offset of up to 16 hex digits and two %X codes of up to
    // 8 each where unsigned int is 32 bits, about 66 characters.
    char line[96];
    std::snprintf(line, sizeof line, "Invalid code: offset:%" PRIX64 " new:%X next:%X\n", finding.offset, finding.code,
                  finding.nextCode);
    return line;
}

// Each stage only starts a line; the event that follows for the same section finishes it.
void Transcript::stageStarted(Section section, Stage stage) {
    const SectionTexts& texts = textsOf(section);
    switch (stage) {
    case Stage::CompressedLength: console_.print(texts.gettingCompressed); break;
    case Stage::DecodedLength: console_.print(texts.gettingDecoded); break;
    case Stage::ReadingStream: console_.print(texts.reading); break;
    case Stage::Decoding: console_.print(texts.decompressing); break;
    case Stage::Converting: console_.print(texts.converting); break;
    }
}

// Section and field are not used: every length prints as 8 hex digits on the line stageStarted
// opened.
void Transcript::lengthRead(Section, LengthField, std::uint32_t value) { console_.printf("0x%08X\n", value); }

void Transcript::streamRead(Section, std::uint64_t declared, std::uint64_t read) {
    // Both counts are cut to 32 bits for printing, like the header fields.
    if (read < declared) {
        console_.printf("Input file too short: expected 0x%08X actual: 0x%08x\n", shown(declared), shown(read));
    } else {
        console_.print("Done\n");
    }
}

void Transcript::decoderFinding(Section, const DecoderFinding& finding) { console_.print(describeDecoderFinding(finding)); }

void Transcript::sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) {
    // A shortfall is reported and the line still ends with "Done", so the stage is shown as
    // finished either way.
    if (produced < declared) console_.printf(textsOf(section).shortfall, shown(declared), shown(produced));
    console_.print("Done\n");
}

void Transcript::recordFinding(Section, const RecordFinding& finding) {
    // Every kind other than UnrecognisedKind is printed as the single word "bad".
    if (finding.kind == RecordFinding::Kind::UnrecognisedKind) {
        console_.printf("Unrecognize code %02X\n", finding.kindByte);
    } else {
        console_.print("bad\n");
    }
}

// One dot per call; the count passed in is not shown.
void Transcript::recordsConverted(Section, std::uint64_t) { console_.print("."); }

void Transcript::sectionConverted(Section section, std::uint64_t) {
    console_.print("Done\n");
    // The code page guess, when one was given, is told once, after the lyric section only.
    if (section == Section::Lyrics && guess_) console_.print(describeGuess(*guess_));
}

std::string describeGuess(const CodePageGuess& guess) {
    // Checked in order: no word bytes, then all ASCII, then nothing detected, then a detected page
    // this program lacks; only the last two name a page.
    if (guess.wordBytes == 0) return "The song has no words: no code page to guess\n";
    if (guess.bytesBeyondAscii == 0) return "The words are plain ASCII: every code page reads them alike\n";
    if (guess.detected.empty()) {
        return "The words' code page cannot be guessed: the MIDI file keeps their bytes, an .lrc file reads them as "
               "windows-1252\n";
    }
    // Singular when exactly one byte is beyond ASCII: 1 gives "1 byte", 40 gives "40 bytes"; a
    // weak guess adds "(too few to be sure)".
    const std::string from = "The words' code page, guessed from " + std::to_string(guess.bytesBeyondAscii) +
                             (guess.bytesBeyondAscii == 1 ? " byte" : " bytes") + " beyond ASCII" +
                             (guess.weak() ? " (too few to be sure)" : "") + ": ";
    if (!guess.page) return from + guess.detected + ", which this program does not read: the words keep their bytes\n";
    return from + std::string(guess.page->name) + "\n";
}

std::string melodyLine(const Melody& melody) {
    if (!melody.found()) return "melody: not found; every syllable is a freestyle note";
    // channel is zero-based and shown plus one, so channel 0 prints as "channel 1".
    return "melody: channel " + std::to_string(melody.channel + 1) + ", " + std::to_string(melody.syllablesOnNotes) + " of " +
           std::to_string(melody.syllables) + " syllables on its notes";
}

std::string melodyColumn(const SongResult& result) {
    // Checked before the melody, so a song without words reads "no words" whatever melody facts it
    // has; "-" when the result holds no melody.
    if (result.ultrastar == BesideResult::NoWords) return "no words";
    if (!result.melody) return "-";
    if (!result.melody->found()) return "no melody";
    return "ch " + std::to_string(result.melody->channel + 1) + " " + std::to_string(result.melody->syllablesOnNotes) + "/" +
           std::to_string(result.melody->syllables);
}

std::string keptWordsLine(const CodePageGuess& guess) {
    return "the words keep their bytes: their code page, guessed " + guess.detected + ", is not one this program reads";
}

std::string guessColumn(const CodePageGuess& guess) {
    if (guess.wordBytes == 0) return "no words";
    if (guess.bytesBeyondAscii == 0) return "ascii";
    if (guess.detected.empty()) return "unknown";
    // A "?" marks a weak guess, e.g. "bytes kept?" or a page name followed by "?".
    if (!guess.page) return std::string("bytes kept") + (guess.weak() ? "?" : "");
    return std::string(guess.page->name) + (guess.weak() ? "?" : "");
}

void Transcript::wordsNotInCodePage(std::uint64_t characters) {
    console_.printf("%" PRIu64 " characters of the words are not in their code page: written as U+FFFD\n", characters);
}

void Transcript::lyricTimesWentBack(std::uint64_t records) {
    // The verb follows the count: 1 gives "goes", any other number "go".
    console_.printf("%" PRIu64 " of the words' times %s back: each such character is timed with the one before it\n", records,
                    records == 1 ? "goes" : "go");
}

void Transcript::stopped(const Stop& why) {
    switch (why.reason) {
    case StopReason::EndOfFileInHeader: console_.print("Unexpected end of input file\n"); break;
    case StopReason::NegativeLength: {
        const SectionTexts& texts = textsOf(why.section);
        // The field picks the compressed or uncompressed format, both filled with the stop's
        // value.
        console_.printf(why.field == LengthField::Compressed ? texts.badCompressed : texts.badDecoded, why.value);
        break;
    }
    case StopReason::TrackTooLong: console_.print("Track too long for a MIDI file\n"); break;
    case StopReason::OutOfMemory: console_.print("Out of memory\n"); break;
    case StopReason::NoConverter: break;  // the run's last line names the code page
    }
}


namespace {

const char* nameOf(Section section) { return section == Section::Lyrics ? "lyric" : "music"; }

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    // Parts are separated by "; "; no parts give an empty string.
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// What was wrong with a song that converted and what was salvaged; empty when nothing was.
std::string damageOf(const SongFacts& facts) {
    std::vector<std::string> parts;
    // Lyrics are told before music, and within a section a cut-short file, then corrupt data, then
    // a record shortfall.
    for (const Section section : {Section::Lyrics, Section::Music}) {
        const SongFacts::SectionFacts& f = facts.of(section);
        if (f.cutShort()) {
            parts.push_back(std::string("the file ends inside the ") + nameOf(section) + " section (" +
                            std::to_string(f.readStream) + " of " + std::to_string(f.declaredStream) + " bytes there)");
        }
        if (f.decoderFinding) parts.push_back(std::string("the ") + nameOf(section) + " section's data is corrupt");
        if (f.shortfall()) {
            // A missing record count is shown as 0 recovered, e.g. "0 of 120 lyric records
            // recovered".
            parts.push_back(std::to_string(f.records.value_or(0)) + " of " + std::to_string(f.declaredRecords) + " " +
                            nameOf(section) + " records recovered");
        }
    }
    // These counts cover the whole song, not one section.
    if (facts.unrecognisedRecords() != 0) {
        parts.push_back(std::to_string(facts.unrecognisedRecords()) + " music records of an unknown kind left out");
    }
    if (facts.oddGaps() != 0) parts.push_back(std::to_string(facts.oddGaps()) + " note endings at odd times");
    if (facts.wordsNotInCodePage() != 0) {
        parts.push_back(std::to_string(facts.wordsNotInCodePage()) + " characters of the words not in their code page");
    }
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
    case StopReason::NoConverter: return "this system cannot convert the words' code page";
    }
    // Reached only for a reason value outside the listed ones; gives an empty reason.
    return {};
}

}  // namespace

namespace {

// What a single run says of the .lrc file, after the MIDI file's line.
std::string lrcEnding(const SongResult& result, const SongTask& task) {
    // The .lrc name comes from the output name as shown, made printable.
    const std::string name = printableName(lrcNameOf(task.outputShown));
    switch (result.lrc) {
    case LrcResult::NotAsked: return "";
    case LrcResult::Written: return "Writing the timed words to " + name + "... Done\n";
    case LrcResult::NoWords:
        return "The song has no words: no .lrc file" + (result.olderLrcRemoved ? " (the older " + name + " removed)\n" : "\n");
    case LrcResult::NotBesideAFile: return "No .lrc file beside an output that is not a file\n";
    }
    return "";
}

// What a single run says of the UltraStar song and the audio, after the .lrc file's line.
std::string ultrastarEnding(const SongResult& result, const SongTask& task) {
    switch (result.ultrastar) {
    case BesideResult::NotAsked: return "";
    case BesideResult::Written: {
        const std::string folder = ultrastarFolderOf(task.outputShown);
        const UltraStarFileNames files = ultrastarFileNames(fileNameOf(folder));
        std::string text = "Writing the UltraStar song to " + printableName(joinPath(folder, files.text)) + "... Done\n";
        // Audio is told only when ultrastarAudio is set; otherwise a line says this build writes
        // none.
        if (result.ultrastarAudio) {
            text += "Writing its audio to " + printableName(joinPath(folder, files.audio)) + " and the instrumental... Done\n";
        } else {
            text += "This build of MELDRIX makes no audio: the song's audio file is not written\n";
        }
        // The melody line follows only when the result carries a melody.
        return text + (result.melody ? melodyLine(*result.melody) + "\n" : "");
    }
    case BesideResult::NoWords: return "The song has no words: no UltraStar song\n";
    case BesideResult::NotBesideAFile: return "No UltraStar song beside an output that is not a file\n";
    }
    return "";
}

std::string audioEnding(const SongResult& result, const SongTask& task) {
    switch (result.audio) {
    // When the plan names no audio format, the name is made as for Ogg.
    case BesideResult::Written: return "Writing the audio to " + printableName(audioNameOf(task.outputShown, task.plan.audio.value_or(AudioFormat::Ogg))) + "... Done\n";
    case BesideResult::NotBesideAFile: return "No audio file beside an output that is not a file\n";
    // NotAsked and NoWords say nothing here.
    default: return "";
    }
}

}  // namespace

int exitStatusOf(const SongResult& result) {
    // Every failure gives the same status, so the exit status tells only whether the song was
    // converted.
    return result.failure == Failure::None ? EXIT_DONE : EXIT_NOT_CONVERTED;
}

std::string singleRunEnding(const SongResult& result, const SongTask& task) {
    constexpr const char* WRITING = "Writing the MIDI buffer to the file... ";
    switch (result.failure) {
    // On success the MIDI line comes first, then the .lrc, UltraStar and audio lines, each empty
    // when not asked for.
    case Failure::None: return std::string(WRITING) + "Done\n" + lrcEnding(result, task) + ultrastarEnding(result, task) + audioEnding(result, task);
    case Failure::SongUnreadable: return "Cannot open input file " + printableName(task.song) + "\n";
    case Failure::OutputRefused: return "Cannot open output file " + printableName(result.named) + "\n";
    case Failure::Stopped: return "";  // the stop's own line said why
    // The failure ends the "Writing..." line it begins, so both stand on one line.
    case Failure::CannotWrite: return WRITING + ("Cannot write output file " + printableName(result.named) + "\n");
    case Failure::OutOfMemory: return "Out of memory\n";
    case Failure::NoConverter: return "This system cannot convert the code page " + result.named + "\n";
    // The remaining failures, such as Clash or FolderIsLink, are worded as in a collection, with
    // empty facts, and the whole line made printable.
    default: return printableName(collectionLine(result, SongFacts(), task)) + "\n";  // only in collections
    }
}

// Gives the one-line verdict on a song in a collection: empty when it converted with nothing to
// note.
std::string collectionLine(const SongResult& result, const SongFacts& facts, const SongTask& task) {
    const std::string& output = task.outputShown;
    switch (result.failure) {
    case Failure::None: {
        // Returns at once, so damage and word notes are not told for such an output.
        if (result.lrc == LrcResult::NotBesideAFile) return "no .lrc beside an output that is not a file";
        const std::string damage = damageOf(facts);
        std::string line = damage.empty() ? "" : "damaged, converted what it holds: " + damage;
        if (result.lrc == LrcResult::NoWords) {
            // The first note starts with "converted; ", later ones with "; ", e.g. "converted; no
            // words, so no .lrc (the older one removed)".
            line += (line.empty() ? "converted; " : "; ") + std::string("no words, so no .lrc");
            if (result.olderLrcRemoved) line += " (the older one removed)";
        }
        if (result.ultrastar == BesideResult::NoWords) {
            line += (line.empty() ? "converted; " : "; ") + std::string("no words, so no UltraStar song");
        } else if (result.melody && !result.melody->found()) {
            line += (line.empty() ? "converted; " : "; ") + std::string("no melody found: every syllable a freestyle note");
        }
        return line;
    }
    case Failure::SongUnreadable: return "cannot be read";
    case Failure::OutputRefused: return "cannot write " + result.named;
    case Failure::FolderUnmade: return "cannot make the folder " + result.named;
    case Failure::FolderIsLink: return "not converted: the output's folder " + result.named + " is a link";
    case Failure::OutputIsLink: return "not converted: the output " + result.named + " is a link";
    case Failure::OutputNotAFile: return "not converted: the output " + result.named + " is not a file";
    case Failure::OutputIsASong: return "not converted: the output " + result.named + " is one of the songs";
    // When the result names no clashing output, the task's shown output is used.
    case Failure::Clash: return "another song already converts to " + (result.named.empty() ? output : result.named);
    // A Stopped result without a stop gives "not converted: " with nothing after.
    case Failure::Stopped: return "not converted: " + (result.stop ? stopReasonOf(*result.stop) : std::string());
    case Failure::CannotWrite: return "cannot write " + result.named;
    case Failure::OutOfMemory: return "out of memory";
    case Failure::NoConverter: return "not converted: this system cannot convert the code page " + result.named;
    }
    return {};
}

}  // namespace meldrix::cli
