/*
 * Turns progress and error events from reading a file with a lyric section and a music section
 * into console text. Each event method uses textsOf to pick that section's texts. stageStarted
 * prints a prompt without a newline, so the next event (lengthRead, streamRead, sectionDecoded or
 * sectionConverted) ends that same line.
 */
#include "transcript.h"

#include <cinttypes>
#include <cstdio>

namespace meldrix::cli {

namespace {

// The console texts that differ between the lyric and the music section.
struct SectionTexts {
    const char* gettingCompressed;
    const char* badCompressed;
    const char* gettingDecoded;
    const char* badDecoded;
    const char* reading;
    const char* decompressing;
    // printf format with two 32-bit slots: the declared length, then the produced length.
    const char* shortfall;
    const char* converting;
};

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

// BrokenChain gives fixed text; any other kind is formatted with the offset and both codes in hex,
// and snprintf cuts anything longer than the 96-byte buffer.
std::string describeDecoderFinding(const DecoderFinding& finding) {
    if (finding.kind == DecoderFinding::Kind::BrokenChain) return "Fatal error during code expansion.\n";
    char line[96];
    std::snprintf(line, sizeof line, "Invalid code: offset:%" PRIX64 " new:%X next:%X\n", finding.offset, finding.code,
                  finding.nextCode);
    return line;
}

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

// Prints the value as eight hex digits and a newline, completing the prompt from stageStarted.
void Transcript::lengthRead(Section, LengthField, std::uint32_t value) { console_.printf("0x%08X\n", value); }

void Transcript::streamRead(Section, std::uint64_t declared, std::uint64_t read) {
    // A short read shows both lengths cut to 32 bits. For example, declared 0x100 and read 0xF0
    // prints "expected 0x00000100 actual: 0x000000f0". Reading at least the declared amount prints
    // Done.
    if (read < declared) {
        console_.printf("Input file too short: expected 0x%08X actual: 0x%08x\n", shown(declared), shown(read));
    } else {
        console_.print("Done\n");
    }
}

void Transcript::decoderFinding(Section, const DecoderFinding& finding) { console_.print(describeDecoderFinding(finding)); }

void Transcript::sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) {
    // A shortfall is printed before Done, so the line still ends with Done. Producing more than
    // declared prints nothing extra.
    if (produced < declared) console_.printf(textsOf(section).shortfall, shown(declared), shown(produced));
    console_.print("Done\n");
}

void Transcript::recordFinding(Section, const RecordFinding& finding) {
    if (finding.kind == RecordFinding::Kind::UnrecognisedKind) {
        console_.printf("Unrecognize code %02X\n", finding.kindByte);
    } else {
        console_.print("bad\n");
    }
}

// Prints one dot per call and ignores the count, giving a row of dots after the converting prompt.
void Transcript::recordsConverted(Section, std::uint64_t) { console_.print("."); }

void Transcript::sectionConverted(Section, std::uint64_t) { console_.print("Done\n"); }

void Transcript::stopped(const Stop& why) {
    switch (why.reason) {
    case StopReason::EndOfFileInHeader: console_.print("Unexpected end of input file\n"); break;
    case StopReason::NegativeLength: {
        const SectionTexts& texts = textsOf(why.section);
        // The field picks the compressed or uncompressed bad-length text, and the value fills its
        // single %08X slot.
        console_.printf(why.field == LengthField::Compressed ? texts.badCompressed : texts.badDecoded, why.value);
        break;
    }
    case StopReason::TrackTooLong: console_.print("Track too long for a MIDI file\n"); break;
    case StopReason::OutOfMemory: console_.print("Out of memory\n"); break;
    }
}

}  // namespace meldrix::cli
