/*
 * Builds the benchmark data sets. Each accessor makes its bytes once, from a fixed seed, and keeps
 * them in a function-local static for the whole run. makeSection compresses the bytes and decodes
 * them back, and aborts the process if the output differs in length or content, or if the decoder
 * reports a finding.
 */
#include "bench_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "lzw/lzw_decoder.h"
#include "support/lzw_encoder.h"
#include "support/song_builder.h"
#include "support/song_generator.h"

namespace meldrix::bench {

namespace {

constexpr std::uint32_t SEED = 2024;

}  // namespace

SectionData makeSection(std::vector<std::uint8_t> decoded) {
    SectionData section;
    section.stream = testing::lzwEncode(decoded);
    // The decode limit is the expected size plus DECODED_SLACK, the same allowance the benchmarks
    // decode with.
    const DecodeResult check = lzwDecode(section.stream, decoded.size() + DECODED_SLACK);
    if (check.section.produced() != decoded.size() ||
        !std::equal(decoded.begin(), decoded.end(), check.section.bytes().begin()) || check.finding) {
        std::fprintf(stderr, "benchmark data does not decode back to itself\n");
        std::abort();
    }
    // The bytes are moved only after the check, because the comparison above reads them.
    section.decoded = std::move(decoded);
    return section;
}

const SectionData& realisticLyrics() {
    static const SectionData section = makeSection(testing::realisticSong(SEED, 200000, 0).lyrics);
    return section;
}

const SectionData& realisticMusic() {
    static const SectionData section = makeSection(testing::realisticSong(SEED, 0, 1000000).music);
    return section;
}

const SectionData& allNotesAtOnceMusic() {
    static const SectionData section = makeSection(testing::allNotesAtOnce(200000));
    return section;
}

const SectionData& longChainMusic() {
    static const SectionData section = [] {
        std::vector<std::uint8_t> music;
        for (int i = 0; i < 1000000; ++i) testing::addMusicRecord(music, 0, 255, 0x00, 64, 100);
        return makeSection(std::move(music));
    }();
    return section;
}

const SectionData& frequentWrapMusic() {
    static const SectionData section = [] {
        std::mt19937 random(SEED);
        std::vector<std::uint8_t> bytes(5000000);
        // The top eight bits of each 32-bit draw make one byte, and the fixed seed gives every run
        // the same bytes.
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
        return makeSection(std::move(bytes));
    }();
    return section;
}

}  // namespace meldrix::bench
