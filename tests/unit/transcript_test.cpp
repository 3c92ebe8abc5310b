// The console line of each thing a conversion reports: the library's findings and stops are
// values; these are the words the program gives them.
#include "messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/recorded_transcript.h"

namespace meldrix::testing {
namespace {

// Each case calls one Observer method on a fresh RecordedTranscript and compares everything that
// transcript printed. For sectionDecoded the expected text is two lines, the size mismatch
// followed by "Done". In both sectionDecoded and streamRead the expected size is printed in
// upper-case hex and the actual size in lower-case hex, each after "0x" and padded to eight
// digits. Findings and stops print hex with no "0x" and no padding.
TEST(Transcript, EachFindingAndStopHasItsConsoleLine) {
    // A std::function lets each case call a different Observer method with its own arguments while
    // all cases share one table.
    struct Case {
        std::function<void(Observer&)> report;
        // The full expected output of the report, trailing newlines included.
        std::string line;
    };
    const Case cases[] = {
        {[](Observer& o) { o.decoderFinding(Section::Lyrics, {DecoderFinding::Kind::InvalidCode, 0x1A2B, 0xF00, 0x102}); },
         "Invalid code: offset:1A2B new:F00 next:102\n"},
        {[](Observer& o) { o.decoderFinding(Section::Music, {DecoderFinding::Kind::InvalidCode, 0x123456789, 0x101, 0x100}); },
         "Invalid code: offset:123456789 new:101 next:100\n"},  // an offset past 32 bits, whole
        {[](Observer& o) { o.decoderFinding(Section::Music, {DecoderFinding::Kind::BrokenChain}); },
         "Fatal error during code expansion.\n"},
        {[](Observer& o) { o.recordFinding(Section::Music, {RecordFinding::Kind::UnrecognisedKind, 7, 0x0F}); },
         "Unrecognize code 0F\n"},
        {[](Observer& o) { o.recordFinding(Section::Music, {RecordFinding::Kind::UnrecognisedKind, 8, 0xA5}); },
         "Unrecognize code A5\n"},
        {[](Observer& o) { o.recordFinding(Section::Music, {RecordFinding::Kind::GapOutOfRange, 9, 0, 301}); }, "bad\n"},
        {[](Observer& o) { o.stopped({StopReason::EndOfFileInHeader, Section::Music}); }, "Unexpected end of input file\n"},
        {[](Observer& o) { o.stopped({StopReason::NegativeLength, Section::Lyrics, LengthField::Compressed, 0x80000000}); },
         "Bad lyric compressed length 80000000\n"},
        {[](Observer& o) { o.stopped({StopReason::NegativeLength, Section::Lyrics, LengthField::Decoded, 0xFFFFFFFF}); },
         "Bad lyric uncompressed length FFFFFFFF\n"},
        {[](Observer& o) { o.stopped({StopReason::NegativeLength, Section::Music, LengthField::Compressed, 0x8000ABCD}); },
         "Bad MIDI compressed length 8000ABCD\n"},
        {[](Observer& o) { o.stopped({StopReason::NegativeLength, Section::Music, LengthField::Decoded, 0x90000000}); },
         "Bad MIDI uncompressed length 90000000\n"},
        {[](Observer& o) { o.stopped({StopReason::TrackTooLong, Section::Music}); }, "Track too long for a MIDI file\n"},
        {[](Observer& o) { o.stopped({StopReason::OutOfMemory}); }, "Out of memory\n"},
        {[](Observer& o) { o.sectionDecoded(Section::Lyrics, 0x100, 0xF0); },
         "Uncompressed lyric sizes don't match expected: 0x00000100 actual: 0x000000f0\nDone\n"},
        {[](Observer& o) { o.sectionDecoded(Section::Music, 0xABC, 0xAB); },
         "Uncompressed MIDI sizes don't match expected: 0x00000ABC actual: 0x000000ab\nDone\n"},
        {[](Observer& o) { o.streamRead(Section::Music, 0x200, 0x1FF); },
         "Input file too short: expected 0x00000200 actual: 0x000001ff\n"},
    };
    // A new transcript for each case keeps one report's text out of the next case's comparison.
    for (const Case& c : cases) {
        RecordedTranscript transcript;
        c.report(transcript.observer());
        // The comparison covers the whole text, so a report that printed an extra line, or printed
        // nothing, fails.
        EXPECT_EQ(transcript.text(), c.line);
    }
}

}  // namespace
}  // namespace meldrix::testing
