/*
 * Shared helpers for the end-to-end tests that run the built MELDRIX program: the exact banner and
 * usage text it prints, a runner that starts it inside a temporary folder, a sorted folder
 * listing, and small lyric and music parts that tests pass to songFile. Tests compare the
 * program's output against BANNER and USAGE byte for byte, so these strings must match its text
 * exactly, trailing newlines included.
 */
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/song_builder.h"

namespace meldrix::testing {

// The blank line after the version belongs to the banner, so tests can check that output begins
// with BANNER followed directly by the next message.
inline const std::string BANNER = "ZUNO (TARVIK Karaoke File Format) to MIDI Converter, version 1.0.0\n\n";
inline const std::string USAGE = "Usage: MELDRIX inputfilename outputfilename\n";
// --help: the usage and every option.
inline const std::string HELP = USAGE +
    "       MELDRIX [--kar] [--lrc] [--ultrastar] [--encoding NAME|auto [--utf8]] inputfilename outputfilename\n"
    "       MELDRIX [--kar] [--lrc] [--ultrastar] [--encoding NAME|auto [--utf8]] [-j N] --out-dir DIR PATH...\n"
    "\n"
    "Options:\n"
    "  --kar          write a .kar file: the lyrics as karaoke players show them, line by line\n"
    "  --out-dir DIR  convert every song PATH names into DIR: a file, or a folder searched for\n"
    "                 .zuno files, its folders mirrored under DIR (.mid files, .kar with --kar)\n"
    "  --encoding NAME  the code page of the songs' words (cp1251, shift_jis, tis-620, utf-8, ...):\n"
    "                 a character of several bytes stays whole, a .kar title is written in it;\n"
    "                 auto guesses it for each song from the song's words, and says what it guessed\n"
    "  --utf8         with --encoding: write the words as UTF-8 rather than the song's own bytes\n"
    "  --lrc          an .lrc file of the timed words beside each MIDI file (UTF-8; without\n"
    "                 --encoding, the words read in the code page guessed for them)\n"
    "  --lrc-words    the same, each syllable after its own time (for karaoke players)\n"
    "  --ultrastar    an UltraStar song for singing games beside each MIDI file: a folder NAME with\n"
    "                 NAME.txt (the words on the melody's notes), NAME.ogg and an instrumental\n"
    "  --audio FORMAT the song as audio beside each MIDI file: ogg, flac, wav or mp3\n"
    "  --soundfont FILE  the General MIDI soundfont the audio is played with\n"
    "                 (default: /usr/share/sounds/sf2/TimGM6mb.sf2)\n"
    "  -j N           with --out-dir or several songs: convert N at a time (default: one per processor)\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// Runs the real MELDRIX in the folder.
inline ProgramResult runMeldrix(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
    // The folder becomes the working directory, so relative song and output names in the arguments
    // resolve inside it.
    return runProgram(MELDRIX_EXECUTABLE, arguments, folder.path());
}

// The names in a folder, sorted: shows that a run left no stray file behind.
inline std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    // filename() keeps only the last path component, and subfolders are listed by name but not
    // descended into.
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // Sorting makes the comparison independent of the order in which the filesystem yields
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

// A small song: the lyric "Hi" (H at 0, i at 27) and one note (C4, velocity 100, 60 ticks).
inline std::vector<std::uint8_t> hiLyrics() {
    std::vector<std::uint8_t> lyrics;
    addLyricRecord(lyrics, 'H', 0);
    // 27 ticks is one quarter note at the file division of 27 that the tests expect, so "i" falls
    // one beat after "H".
    addLyricRecord(lyrics, 'i', 27);
    return lyrics;
}
inline std::vector<std::uint8_t> oneNote() {
    std::vector<std::uint8_t> music;
    // 0x3C is 60 (C4) and 0x64 is 100; the 60 before them is the length in ticks.
    addMusicRecord(music, 0, 60, 0x00, 0x3C, 0x64);
    return music;
}

// Each char converts to its byte value, so bytes above 0x7F survive even where char is signed.
inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace meldrix::testing
