// The command line, the stage texts, the exit statuses and what happens to the output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/e2e_support.h"

namespace meldrix::testing {
namespace {

// The MIDI file of that song, as any reader of Standard MIDI Files expects it.
const std::vector<std::uint8_t> HI_MIDI = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 27,                   // format 1, 2 tracks, 27 ticks
    'M', 'T', 'r', 'k', 0, 0, 0, 29,                                      // lyric track: 10 + 19 bytes
    0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,                       // 4/4
    0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x00,                             // 458752 us per quarter
    0x00, 0xFF, 0x05, 0x01, 'H', 0x1B, 0xFF, 0x05, 0x01, 'i',             // H at 0, i at 27
    0x00, 0xFF, 0x2F, 0x00,                                               // End of Track
    'M', 'T', 'r', 'k', 0, 0, 0, 27,                                      // music track: 8 + 19 bytes
    0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x00,
    0x00, 0x90, 0x3C, 0x64, 0x3C, 0x80, 0x3C, 0x64,                       // note on at 0, off at 60
    0x00, 0xFF, 0x2F, 0x00,
};

// Builds the expected standard output for the two-section song: the banner, then eleven stage
// lines. Only the two compressed lengths vary, printed as eight upper-case hex digits. The
// uncompressed lengths 8 and 5 are fixed text. The two conversion lines carry no dot before Done,
// unlike the ten-record lyric in the EarlyStop test.
std::string hiTranscript(std::uint32_t lyricCompressed, std::uint32_t musicCompressed) {
    // 1024 bytes hold the fixed text plus two eight-digit values. If snprintf had to cut the text,
    // the comparison against the program's output would fail.
    char lines[1024];
    std::snprintf(lines, sizeof lines,
                  "Getting lyric compressed length... 0x%08X\n"
                  "Getting lyric uncompressed length... 0x00000008\n"
                  "Reading compressed lyric part into a buffer... Done\n"
                  "Decompressing the lyric part... Done\n"
                  "Converting the lyric into MIDI formatDone\n"
                  "Getting MIDI compressed length... 0x%08X\n"
                  "Getting MIDI uncompressed length... 0x00000005\n"
                  "Reading the MIDI compress data into a buffer... Done\n"
                  "Decompressing the MIDI part... Done\n"
                  "Converting the MIDI part to MIDI formatDone\n"
                  "Writing the MIDI buffer to the file... Done\n",
                  lyricCompressed, musicCompressed);
    return BANNER + lines;
}

// Each test gets a fresh temporary folder holding song.zuno, built from the lyric and one-note
// sections. The sections are kept as members so transcripts can be built from their compressed
// lengths. Members initialise in declaration order, so folder exists before song and midi are
// formed from it. SetUp then writes the file from lyrics and music.
class DriverTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    const SongSection lyrics = compressedSection(hiLyrics());
    const SongSection music = compressedSection(oneNote());
    // Both are plain path strings inside the folder. Only song is written by SetUp, so song.mid
    // does not exist until a test or the program creates it.
    std::string song = folder / "song.zuno";
    std::string midi = folder / "song.mid";

    void SetUp() override { writeFile(song, songFileBytes(lyrics, music)); }
};

// With exactly two arguments the run exits 0 and prints the full transcript on standard output,
// with nothing on the error stream. It writes HI_MIDI, and the folder afterwards holds only the
// two named files, so no side file is left behind.
TEST_F(DriverTest, ConvertsASongAndReportsEveryStage) {
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, hiTranscript(lyrics.compressedLength, music.compressedLength));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(midi), HI_MIDI);
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"song.mid", "song.zuno"}));
}

// The third and later arguments change nothing: the transcript and the MIDI bytes match the
// two-argument run.
TEST_F(DriverTest, IgnoresArgumentsAfterTheSecond) {
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid", "extra", "more"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, hiTranscript(lyrics.compressedLength, music.compressedLength));
    EXPECT_EQ(readFile(midi), HI_MIDI);
}

// The old file is 5000 bytes, far longer than HI_MIDI, so a write over it in place that left its
// tail would fail the byte comparison. Masking with 07777 keeps the permission and special bits
// and drops the file-type bits, so only the mode 0640 set here is compared.
TEST_F(DriverTest, ReplacesAnExistingOutputWholeAndKeepsItsMode) {
    writeFile(midi, std::vector<std::uint8_t>(5000, 0xAA));  // longer than the new file
    ASSERT_EQ(::chmod(midi.c_str(), 0640), 0);
    EXPECT_EQ(runMeldrix(folder, {"song.zuno", "song.mid"}).exitStatus, 0);
    EXPECT_EQ(readFile(midi), HI_MIDI);
    struct stat status {};
    ASSERT_EQ(::stat(midi.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A symbolic link and a hard link both reach the song file under another name, so refusing them
// needs a check of the file itself, not its name. Each refusal exits 1 with a single message after
// the banner and leaves the song bytes unchanged.
TEST_F(DriverTest, TheSongFileUnderAnyNameIsRefusedAsTheOutput) {
    // The relative target resolves inside the folder because the link is created there.
    ASSERT_EQ(::symlink("song.zuno", (folder / "link.mid").c_str()), 0);
    ASSERT_EQ(::link(song.c_str(), (folder / "hard.mid").c_str()), 0);
    const std::vector<std::uint8_t> original = readFile(song);
    for (const std::string& output : std::vector<std::string>{"link.mid", "hard.mid"}) {
        const ProgramResult result = runMeldrix(folder, {"song.zuno", output});
        EXPECT_EQ(result.exitStatus, 1) << output;
        EXPECT_EQ(result.out, BANNER + "Cannot open output file " + output + "\n");
        EXPECT_EQ(readFile(song), original) << output;
    }
    // Checked before the second loop, this shows that the refused runs created no song.mid or any
    // other file.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"hard.mid", "link.mid", "song.zuno"}));
    // Named as a song file, it is one song named twice: converted once, beside itself.
    for (const std::string& output : std::vector<std::string>{"song.zuno", "./song.zuno", folder / "song.zuno"}) {
        const ProgramResult result = runMeldrix(folder, {"song.zuno", output});
        EXPECT_EQ(result.exitStatus, 0) << output;
        EXPECT_EQ(result.out, BANNER + "1 song: 1 converted, 0 converted with warnings, 0 failed\n") << output;
        EXPECT_EQ(readFile(song), original) << output;
        EXPECT_EQ(readFile(folder / "song.mid"), HI_MIDI) << output;
    }
}

// With /dev/stdout as the output, the MIDI bytes take standard output and the stage text moves to
// the error stream. The bytes are compared through EXPECT_TRUE, so a failure reports no binary
// dump.
TEST_F(DriverTest, StandardOutputAsTheOutputGetsTheMidiBytesAndTheTextGoesToTheErrorStream) {
    // Standard output is a pipe here: the bytes are written at the end, whole.
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "/dev/stdout"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out == std::string(HI_MIDI.begin(), HI_MIDI.end()));
    EXPECT_EQ(result.err, hiTranscript(lyrics.compressedLength, music.compressedLength));
}

// One command-line case. why labels failures, arguments excludes the program name, and transcript
// is the whole expected standard output, banner included.
struct UsageCase {
    const char* why;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string transcript;
};

// Each case runs in its own empty folder and must leave it empty with nothing on the error stream.
// Usage errors exit 2, help exits 0, and --version prints only the banner.
TEST(Usage, AnswersTheCommandLineWithoutTouchingFiles) {
    const UsageCase cases[] = {
        {"no arguments", {}, 2, BANNER + USAGE},
        {"one argument", {"song.zuno"}, 2, BANNER + USAGE},
        {"help", {"--help"}, 0, BANNER + HELP},
        {"short help", {"-h"}, 0, BANNER + HELP},
        {"version", {"--version"}, 0, BANNER},
    };
    for (const UsageCase& c : cases) {
        TemporaryFolder folder;
        const ProgramResult result = runMeldrix(folder, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.why;
        EXPECT_EQ(result.out, c.transcript) << c.why;
        EXPECT_EQ(result.err, "") << c.why;
        EXPECT_TRUE(folderEntries(folder.path()).empty()) << c.why;
    }
}

// The output already holds "keep me"; each bad input must exit 1 and leave it byte-for-byte
// unchanged.
TEST_F(DriverTest, AMissingOrUnreadableSongFileLeavesTheOutputAlone) {
    writeFile(midi, bytesOf("keep me"));
    std::filesystem::create_directory(folder / "folder.zuno");
    // The cases are a name that does not exist, a directory, and an empty name. For the empty name
    // the message ends right after "input file ".
    for (const std::string input : {"missing.zuno", "folder.zuno", ""}) {
        const ProgramResult result = runMeldrix(folder, {input, "song.mid"});
        EXPECT_EQ(result.exitStatus, 1) << input;
        EXPECT_EQ(result.out, BANNER + "Cannot open input file " + input + "\n");
        EXPECT_EQ(readFile(midi), bytesOf("keep me"));
    }
}

// Each output is one that cannot be created: its directory is missing, it is a directory, it is
// empty, or its parent is a regular file. The transcript holds no stage line, so the refusal comes
// before the song is read. The folder keeps exactly its two entries.
TEST_F(DriverTest, AnOutputThatCannotBeWrittenIsRefusedBeforeReading) {
    std::filesystem::create_directory(folder / "folder.mid");
    for (const std::string output : {"missing/song.mid", "folder.mid", "", "song.zuno/x.mid"}) {
        const ProgramResult result = runMeldrix(folder, {"song.zuno", output});
        EXPECT_EQ(result.exitStatus, 1) << output;
        EXPECT_EQ(result.out, BANNER + "Cannot open output file " + output + "\n");
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"folder.mid", "song.zuno"})) << output;
    }
}

// Song files that stop the run at a header field. Each leaves an existing output untouched.
struct EarlyStopCase {
    // why labels failures, and file is the whole song file written for the case.
    const char* why;
    std::vector<std::uint8_t> file;
    std::string transcript;  // after the banner
};

// Takes both vectors by value, so every case gets its own copy of lyricPart with the header bytes
// appended.
std::vector<std::uint8_t> withMusicHeader(std::vector<std::uint8_t> lyricPart, std::vector<std::uint8_t> header) {
    lyricPart.insert(lyricPart.end(), header.begin(), header.end());
    return lyricPart;
}

TEST(EarlyStop, BadOrMissingLengthFieldsStopTheRunAndKeepTheOutput) {
    // A lyric section of ten records, so the lyric stage prints its dot before the music fails.
    std::vector<std::uint8_t> tenRecords;
    // Ten lyric records at ticks 0, 10, ..., 90. The product is cast because i * 10 is computed as
    // int.
    for (std::uint16_t i = 0; i < 10; ++i) addLyricRecord(tenRecords, 'a', static_cast<std::uint16_t>(i * 10));
    const SongSection lyrics = compressedSection(tenRecords);
    std::vector<std::uint8_t> lyricPart = songFileBytes(lyrics, SongSection{});
    lyricPart.resize(lyricPart.size() - 12);  // keep only the lyric section
    // The declared uncompressed length 0x28 is 40 bytes: ten records of 4 bytes each, the same
    // size the Shortfall test shows for three records (12 bytes).
    char lyricStage[512];
    std::snprintf(lyricStage, sizeof lyricStage,
                  "Getting lyric compressed length... 0x%08X\n"
                  "Getting lyric uncompressed length... 0x00000028\n"
                  "Reading compressed lyric part into a buffer... Done\n"
                  "Decompressing the lyric part... Done\n"
                  "Converting the lyric into MIDI format.Done\n",
                  lyrics.compressedLength);
    const std::string lyricLines = lyricStage;

    // Length fields read big-endian: bytes 0x80 0 0 0 are reported as 80000000. A field with its
    // top bit set is refused, and its hex is printed without the 0x prefix. A zero length is
    // accepted and printed as 0x00000000. A file ending inside or before any field stops the run
    // with the same end-of-input line.
    const EarlyStopCase cases[] = {
        {"negative lyric compressed length", {0x80, 0, 0, 0, 0, 0, 0, 0},
         "Getting lyric compressed length... Bad lyric compressed length 80000000\n"},
        {"negative lyric uncompressed length", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         "Getting lyric compressed length... 0x00000000\n"
         "Getting lyric uncompressed length... Bad lyric uncompressed length FFFFFFFF\n"},
        {"negative music compressed length", withMusicHeader(lyricPart, {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0}),
         lyricLines + "Getting MIDI compressed length... Bad MIDI compressed length FFFFFFFE\n"},
        {"negative music uncompressed length", withMusicHeader(lyricPart, {0, 0, 0, 0, 0x80, 0, 0, 1}),
         lyricLines + "Getting MIDI compressed length... 0x00000000\n"
                      "Getting MIDI uncompressed length... Bad MIDI uncompressed length 80000001\n"},
        {"empty file", {}, "Getting lyric compressed length... Unexpected end of input file\n"},
        {"file ends inside the first field", {0, 0, 0}, "Getting lyric compressed length... Unexpected end of input file\n"},
        {"file ends inside the second field", {0, 0, 0, 0, 0, 0},
         "Getting lyric compressed length... 0x00000000\n"
         "Getting lyric uncompressed length... Unexpected end of input file\n"},
        {"file ends before the music header", lyricPart, lyricLines + "Getting MIDI compressed length... Unexpected end of input file\n"},
        {"file ends inside the music header", withMusicHeader(lyricPart, {0, 0, 0, 0, 0, 0}),
         lyricLines + "Getting MIDI compressed length... 0x00000000\n"
                      "Getting MIDI uncompressed length... Unexpected end of input file\n"},
    };
    // Each case runs twice. With an older output present, that file must survive unchanged;
    // without one, no output file may appear.
    for (const EarlyStopCase& c : cases) {
        TemporaryFolder folder;
        writeFile(folder / "song.zuno", c.file);
        writeFile(folder / "song.mid", bytesOf("an older conversion"));
        const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
        EXPECT_EQ(result.exitStatus, 1) << c.why;
        EXPECT_EQ(result.out, BANNER + c.transcript) << c.why;
        EXPECT_EQ(readFile(folder / "song.mid"), bytesOf("an older conversion")) << c.why;
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"song.mid", "song.zuno"})) << c.why;

        // Without an existing output, no file is left behind.
        std::filesystem::remove(folder / "song.mid");
        EXPECT_EQ(runMeldrix(folder, {"song.zuno", "song.mid"}).exitStatus, 1) << c.why;
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"song.zuno"})) << c.why;
    }
}

// Thirty 5-byte music records declare 0x96, which is 150 bytes. The short read is reported, and
// the conversion still runs on the bytes actually present and exits 0.
TEST(TruncatedStream, IsDecodedFromTheBytesTheFileHoldsAndTheRunCompletes) {
    // The music stream loses its last 2 bytes: the header still claims them.
    std::vector<std::uint8_t> music;
    for (int i = 0; i < 30; ++i) addMusicRecord(music, 1, 0, 0xB0, static_cast<std::uint8_t>(i), 0);
    const SongSection lyrics = compressedSection(hiLyrics());
    const SongSection musicSection = compressedSection(music);
    std::vector<std::uint8_t> file = songFileBytes(lyrics, musicSection);
    // The music stream is last in the file, so the two bytes cut come from it while its header
    // still counts them.
    file.resize(file.size() - 2);

    TemporaryFolder folder;
    writeFile(folder / "song.zuno", file);
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    EXPECT_EQ(result.exitStatus, 0);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Reading the MIDI compress data into a buffer... Input file too short: expected 0x%08X actual: 0x%08x\n",
                  musicSection.compressedLength, musicSection.compressedLength - 2);
    // Only substrings are matched because the other lines depend on the compressed data. The
    // actual read count is printed in lower-case hex, for example the compressed length minus 2.
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    // The decoded count depends on how the decoder handles the cut stream, so only the text up to
    // the actual value is checked.
    EXPECT_NE(result.out.find("Uncompressed MIDI sizes don't match expected: 0x00000096 actual: 0x"), std::string::npos)
        << result.out;
    EXPECT_TRUE(result.out.ends_with("Writing the MIDI buffer to the file... Done\n"));
}

TEST(Shortfall, ShowsTheDeclaredLengthInUpperCaseAndTheProducedCountInLowerCase) {
    // Twelve bytes of lyric records declared as 0x1A: the decoder produces 0x0c.
    std::vector<std::uint8_t> lyrics;
    for (int i = 0; i < 3; ++i) addLyricRecord(lyrics, 'x', static_cast<std::uint16_t>(i));
    SongSection lyricSection = compressedSection(lyrics);
    // Overridden after compression, so the header declares 0x1A while the stream still decodes to
    // 3 × 4 = 12 bytes. The mismatch line is followed by Done, and the run exits 0.
    lyricSection.decodedLength = 0x1A;
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songFileBytes(lyricSection, compressedSection(oneNote())));
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("Decompressing the lyric part... Uncompressed lyric sizes don't match expected: "
                              "0x0000001A actual: 0x0000000c\nDone\n"),
              std::string::npos)
        << result.out;
}

// With both sections empty, the file still has the format 1 header and two identical 19-byte
// tracks. Each holds only the time-signature, tempo and end-of-track events seen in HI_MIDI.
TEST(EmptySections, WriteBothTracksWithNoEvents) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songFileBytes(SongSection{}, SongSection{}));
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<std::uint8_t> preamble = {'M', 'T', 'r', 'k', 0, 0, 0, 19, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02,
                                                0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<std::uint8_t> expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 27};
    expected.insert(expected.end(), preamble.begin(), preamble.end());
    expected.insert(expected.end(), preamble.begin(), preamble.end());
    EXPECT_EQ(readFile(folder / "song.mid"), expected);
}

TEST(TrackTooLong, ADeltaTimeNoMidiFileCanHoldStopsTheRunAndWritesNothing) {
    // Unrecognised records carry their deltas into the next delta time written; this many of
    // them at 255 ticks carry past 0x0FFFFFFF, the largest delta time a MIDI file can hold.
    std::vector<std::uint8_t> music;
    // 0x0FFFFFFF is 268435455. Dividing by 255 gives 1052688, plus one is 1052689 records, which
    // carry 1052689 × 255 = 268435695 ticks, just past the limit.
    const std::size_t carried = 0x0FFFFFFF / 255 + 1;
    // Status 0x10 is not recognised: each such record prints "Unrecognize code 10" and adds its
    // 255 ticks to the carry.
    for (std::size_t i = 0; i < carried; ++i) addMusicRecord(music, 255, 0, 0x10, 0, 0);
    addMusicRecord(music, 0, 0, 0xB0, 7, 100);  // its delta time takes the carry; a dot follows it
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songFile(hiLyrics(), music));
    writeFile(folder / "song.mid", bytesOf("an older conversion"));
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    EXPECT_EQ(result.exitStatus, 1);
    // The last unrecognised record's line, then the dot after the recognised record, then the
    // error, with nothing following.
    EXPECT_TRUE(result.out.ends_with("Unrecognize code 10\n.Track too long for a MIDI file\n"))
        << result.out.substr(result.out.size() - 200);
    // The failed run leaves the older output unchanged and adds no file to the folder.
    EXPECT_EQ(readFile(folder / "song.mid"), bytesOf("an older conversion"));
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"song.mid", "song.zuno"}));
}

}  // namespace
}  // namespace meldrix::testing
