// Large song files: their sections are read in many blocks, and their tracks pass through the
// MIDI writer's buffer many times, so that each chunk's length is filled in after its first bytes
// reached the file. None of that may show: the stage texts, stops and files are what a small song
// gives, and what the library gives in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "lzw/lzw_decoder.h"
#include "meldrix/meldrix.h"
#include "support/crafted_streams.h"
#include "support/expected_midi.h"
#include "support/smf_reader.h"
#include "support/song_generator.h"

namespace meldrix::testing {
namespace {

const std::string MUSIC_STAGE = "Getting MIDI compressed length... ";

// The program's line for a decoder's finding, as it shows on the console.
std::string decoderFindingLine(const DecoderFinding& finding) {
    if (finding.kind == DecoderFinding::Kind::BrokenChain) return "Fatal error during code expansion.\n";
    char line[96];
    std::snprintf(line, sizeof line, "Invalid code: offset:%llX new:%X next:%X\n",
                  static_cast<unsigned long long>(finding.offset), finding.code, finding.nextCode);
    return line;
}

// A song file's lyric section alone: its header and stream.
std::vector<std::uint8_t> lyricPart(std::span<const std::uint8_t> lyricRecords) {
    std::vector<std::uint8_t> file = songFileBytes(compressedSection(lyricRecords), SongSection{});
    file.resize(file.size() - 12);  // the music header goes
    return file;
}

// Random lyric records, which hardly compress: a song file of more than 256 KiB from them.
std::vector<std::uint8_t> randomLyricRecords(std::size_t count) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> records;
    for (std::size_t index = 0; index < count; ++index) {
        addLyricRecord(records, static_cast<std::uint8_t>('a' + random() % 26), static_cast<std::uint16_t>(index));
    }
    return records;
}

// The events of a MIDI file's music track; nothing when it cannot be read.
std::optional<std::vector<TimedEvent>> musicEvents(const std::vector<std::uint8_t>& midi) {
    const MidiReadResult read = readMidiStrictly(midi);
    if (!read.file || read.file->tracks.size() != 2) return std::nullopt;
    return musicEventsOf(read.file->tracks[1]);
}

struct ProgramRun {
    int exitStatus;
    std::string lyricStage;  // the transcript up to the music section
    std::string musicStage;  // from the music section on
    std::optional<std::vector<TimedEvent>> music;  // the music track's events, when a file was written
};

ProgramRun convert(const std::vector<std::uint8_t>& lyrics, const std::vector<std::uint8_t>& musicPart) {
    std::vector<std::uint8_t> file = lyrics;
    file.insert(file.end(), musicPart.begin(), musicPart.end());
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", file);
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    const std::size_t musicAt = result.out.find(MUSIC_STAGE);
    ProgramRun run{result.exitStatus, result.out.substr(0, musicAt),
            musicAt == std::string::npos ? "" : result.out.substr(musicAt), {}};
    if (std::filesystem::exists(folder / "song.mid")) run.music = musicEvents(readFile(folder / "song.mid"));
    return run;
}

// The music section's header and stream.
std::vector<std::uint8_t> musicPart(const SongSection& music) {
    std::vector<std::uint8_t> file = songFileBytes(SongSection{}, music);
    file.erase(file.begin(), file.begin() + 12);  // the (empty) lyric header goes
    return file;
}

TEST(LargeSong, MusicSectionTextsAndStopsComeInPlaceAsInASmallSong) {
    const std::vector<std::uint8_t> small = lyricPart(randomLyricRecords(20));
    const std::vector<std::uint8_t> large = lyricPart(randomLyricRecords(90000));
    ASSERT_GT(large.size(), 256u * 1024) << "too small to be read ahead";

    std::vector<std::uint8_t> records;
    for (int i = 0; i < 300; ++i) addMusicRecord(records, static_cast<std::uint8_t>(i % 7), 40, 0x00, 60, 90);
    const SongSection music = compressedSection(records);
    SongSection truncated = music;
    truncated.stream.resize(truncated.stream.size() - 2);
    SongSection shortfall = music;
    shortfall.decodedLength += 0x40;
    const ChainLoopStream loop = wrapMadeChainLoop(0x05);
    const SongSection looping{static_cast<std::uint32_t>(loop.stream.size()), 100000, loop.stream};
    std::mt19937 random(3);
    std::vector<std::uint8_t> noise(5000);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());

    struct Case {
        const char* why;
        std::vector<std::uint8_t> music;
    };
    const Case cases[] = {
        {"a whole music section", musicPart(music)},
        {"a negative compressed length", {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0}},
        {"a negative uncompressed length", {0, 0, 0, 0, 0x80, 0, 0, 1}},
        {"the file ending before the music header", {}},
        {"the file ending inside the music header", {0, 0, 0, 0, 0, 0}},
        {"a stream cut short", musicPart(truncated)},
        {"fewer bytes decoded than declared", musicPart(shortfall)},
        {"a stream whose table leads back into itself", musicPart(looping)},
        {"random records", musicPart(compressedSection(noise))},
    };
    for (const Case& c : cases) {
        const ProgramRun expected = convert(small, c.music);
        const ProgramRun run = convert(large, c.music);
        EXPECT_EQ(run.exitStatus, expected.exitStatus) << c.why;
        EXPECT_TRUE(run.lyricStage.ends_with("Done\n")) << c.why;
        EXPECT_EQ(run.musicStage, expected.musicStage) << c.why;
        EXPECT_EQ(run.music, expected.music) << c.why;
    }
}

// A music section large enough to be converted while it is decoded, whose decode says more
// than "Done": its texts must all come before the conversion's, and the conversion must cover
// exactly the records the declared and decoded lengths allow.
TEST(LargeSong, ABigMusicSectionCutShortOrMisdeclaredShowsItsTextsBeforeItsConversion) {
    const SongRecords song = realisticSong(31, 1000, 300000);
    const SongSection lyrics = compressedSection(song.lyrics);
    const SongSection whole = compressedSection(song.music);
    SongSection cutShort = whole;
    cutShort.stream.resize(whole.stream.size() - 5000);
    SongSection declaredLonger = whole;
    declaredLonger.decodedLength += 0x100;
    SongSection declaredShorter = whole;
    declaredShorter.decodedLength -= 1003;  // the last record covered is partial
    struct Case {
        const char* why;
        SongSection music;
    };
    const Case cases[] = {
        {"a stream cut short", cutShort},
        {"a declared length longer than the decoded bytes", declaredLonger},
        {"a declared length shorter than the decoded bytes", declaredShorter},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        writeFile(folder / "song.zuno", songFileBytes(lyrics, c.music));
        ASSERT_GT(std::filesystem::file_size(folder / "song.zuno"), 256u * 1024) << c.why;
        const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
        ASSERT_EQ(result.exitStatus, 0) << c.why;

        // What the section decodes to, and so what the program must say and convert.
        const DecodeResult decode = lzwDecode(c.music.stream, c.music.decodedLength + 10);
        const DecodedSection& decoded = decode.section;
        const std::string decoderText = decode.finding ? decoderFindingLine(*decode.finding) : "";
        const std::uint64_t covered = std::min<std::uint64_t>(c.music.decodedLength, decoded.produced());
        // Every record starting below the covered length, read whole: past the decoded bytes,
        // as zeros.
        const std::uint64_t recordBytes = (covered + 4) / 5 * 5;
        std::vector<std::uint8_t> records(decoded.data(), decoded.data() + std::min(recordBytes, decoded.produced()));
        records.resize(recordBytes, 0);
        char text[512];
        std::string expected;
        std::snprintf(text, sizeof text, "Getting MIDI compressed length... 0x%08X\nGetting MIDI uncompressed length... 0x%08X\n",
                      c.music.compressedLength, c.music.decodedLength);
        expected += text;
        expected += "Reading the MIDI compress data into a buffer... ";
        if (c.music.stream.size() < c.music.compressedLength) {
            std::snprintf(text, sizeof text, "Input file too short: expected 0x%08X actual: 0x%08x\n",
                          c.music.compressedLength, static_cast<std::uint32_t>(c.music.stream.size()));
            expected += text;
        } else {
            expected += "Done\n";
        }
        expected += "Decompressing the MIDI part... " + decoderText;
        if (decoded.produced() < c.music.decodedLength) {
            std::snprintf(text, sizeof text, "Uncompressed MIDI sizes don't match expected: 0x%08X actual: 0x%08x\n",
                          c.music.decodedLength, static_cast<std::uint32_t>(decoded.produced()));
            expected += text;
        }
        expected += "Done\nConverting the MIDI part to MIDI format" + std::string(records.size() / 5 / 10, '.') +
                    "Done\nWriting the MIDI buffer to the file... Done\n";
        const std::size_t musicAt = result.out.find(MUSIC_STAGE);
        ASSERT_NE(musicAt, std::string::npos) << c.why;
        EXPECT_EQ(result.out.substr(musicAt), expected) << c.why;

        const MidiReadResult midi = readMidiStrictly(readFile(folder / "song.mid"));
        ASSERT_TRUE(midi.file) << c.why << ": " << midi.error;
        ASSERT_EQ(midi.file->tracks.size(), 2u) << c.why;
        EXPECT_EQ(musicEventsOf(midi.file->tracks[1]), expectedMusicEvents(records)) << c.why;
    }
}

// The program writes the file as it is made, through a buffer; the library in memory collects
// it whole. Both must give the same bytes and the same stop, whatever the song holds.
TEST(LargeSong, TheProgramWritesWhatTheLibraryGivesInMemory) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(400000);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> unrecognised;  // every other record of an unknown kind
    const SongRecords base = realisticSong(8, 2000, 200000);
    for (std::size_t offset = 0; offset + 5 <= base.music.size(); offset += 5) {
        unrecognised.insert(unrecognised.end(), base.music.begin() + static_cast<std::ptrdiff_t>(offset),
                            base.music.begin() + static_cast<std::ptrdiff_t>(offset + 5));
        if (offset % 10 == 0) unrecognised[unrecognised.size() - 3] = 0x70;
    }
    struct Case {
        const char* why;
        std::vector<std::uint8_t> lyrics;
        std::vector<std::uint8_t> music;
    };
    const Case cases[] = {
        {"a realistic song", realisticSong(7, 50000, 300000).lyrics, realisticSong(7, 50000, 300000).music},
        {"random records", noise, noise},
        {"every note at once", noise, allNotesAtOnce(150000)},
        {"unrecognised kinds all through", base.lyrics, unrecognised},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = songFile(c.lyrics, c.music);
        TemporaryFolder folder;
        writeFile(folder / "song.zuno", file);
        const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
        std::vector<std::uint8_t> inMemory;
        ASSERT_TRUE(convertSong(file, inMemory).converted()) << c.why;
        EXPECT_GT(inMemory.size(), std::size_t{3} << 16) << c.why << ": too small to pass the buffer several times";
        EXPECT_EQ(result.exitStatus, 0) << c.why;
        EXPECT_TRUE(readFile(folder / "song.mid") == inMemory) << c.why;
    }
}

TEST(LargeSong, ConvertsEveryEventWithEveryStageText) {
    const SongRecords song = realisticSong(21, 100000, 400000);
    const SongSection lyrics = compressedSection(song.lyrics);
    const SongSection music = compressedSection(song.music);
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songFileBytes(lyrics, music));
    ASSERT_GT(std::filesystem::file_size(folder / "song.zuno"), 256u * 1024);
    const ProgramResult result = runMeldrix(folder, {"song.zuno", "song.mid"});
    ASSERT_EQ(result.exitStatus, 0);

    char lengths[4][128];
    std::snprintf(lengths[0], sizeof lengths[0], "Getting lyric compressed length... 0x%08X\n", lyrics.compressedLength);
    std::snprintf(lengths[1], sizeof lengths[1], "Getting lyric uncompressed length... 0x%08X\n", lyrics.decodedLength);
    std::snprintf(lengths[2], sizeof lengths[2], "Getting MIDI compressed length... 0x%08X\n", music.compressedLength);
    std::snprintf(lengths[3], sizeof lengths[3], "Getting MIDI uncompressed length... 0x%08X\n", music.decodedLength);
    const std::string expected = BANNER + lengths[0] + lengths[1] + "Reading compressed lyric part into a buffer... Done\n" +
                                 "Decompressing the lyric part... Done\n" + "Converting the lyric into MIDI format" +
                                 std::string(song.lyrics.size() / 4 / 10, '.') + "Done\n" + lengths[2] + lengths[3] +
                                 "Reading the MIDI compress data into a buffer... Done\n" +
                                 "Decompressing the MIDI part... Done\n" + "Converting the MIDI part to MIDI format" +
                                 std::string(song.music.size() / 5 / 10, '.') + "Done\n" +
                                 "Writing the MIDI buffer to the file... Done\n";
    EXPECT_EQ(result.out, expected);

    const MidiReadResult midi = readMidiStrictly(readFile(folder / "song.mid"));
    ASSERT_TRUE(midi.file) << midi.error;
    ASSERT_EQ(midi.file->tracks.size(), 2u);
    EXPECT_EQ(lyricEventsOf(midi.file->tracks[0]), expectedLyricEvents(song.lyrics));
    EXPECT_EQ(musicEventsOf(midi.file->tracks[1]), expectedMusicEvents(song.music));
}

}  // namespace
}  // namespace meldrix::testing
