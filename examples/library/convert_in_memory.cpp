// Converts a song held in memory with the MELDRIX library: convert_in_memory song.zuno song.mid
#include <meldrix/meldrix.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: convert_in_memory song.zuno song.mid\n");
        // Exit status 2 marks a wrong command line, kept apart from 1, which this program gives
        // for a song that does not convert or a MIDI file that is not written whole.
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // A file that cannot be opened reads as no bytes at all, so an empty song reaches convertSong
    // rather than an error here.
    const std::vector<std::uint8_t> song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<std::uint8_t> midi;
    if (!meldrix::convertSong(song, midi).converted()) {
        std::fprintf(stderr, "%s: not converted\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
    // Success needs the output stream still good after the write, so a failed open or a short
    // write both give 1.
    return out.good() ? 0 : 1;
}
