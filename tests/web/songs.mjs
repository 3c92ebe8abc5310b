// Song files made for the tests, byte by byte. Each section's stream writes every byte as a
// literal code, which any reader of the format decodes back to that byte, so a test knows
// exactly what each section holds and where a cut or a bad code falls.

// 12-bit codes, most significant bit first, as a compressed stream.
export function codeStream(codes) {
    const bytes = [];
    for (let i = 0; i < codes.length; i += 2) {
        const first = codes[i];
        const second = codes[i + 1];
        bytes.push(first >> 4, ((first & 0xf) << 4) | (second === undefined ? 0 : second >> 8));
        if (second !== undefined) bytes.push(second & 0xff);
    }
    return bytes;
}

function bigEndian32(value) {
    return [(value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

// A section: its 12-byte header (compressed length, decoded length, 4 unused bytes), then the
// stream. `codes` defaults to the decoded bytes as literals; `declared` to their count.
export function section(decoded, { codes = decoded, declared = decoded.length } = {}) {
    const stream = codeStream(codes);
    return [...bigEndian32(stream.length), ...bigEndian32(declared), 0, 0, 0, 0, ...stream];
}

// Lyric records: one per character, at its tick (characters of a word may share one).
export function lyricBytes(text, tickOf = (index) => index * 27 + 1) {
    return [...text].flatMap((character, index) => {
        const tick = tickOf(index);
        return [character.charCodeAt(0), 0, tick & 0xff, tick >> 8];
    });
}

// Music records: [delta ticks, duration ticks, kind (0x0C: a note on channel C), data1, data2].
export function musicBytes(records) {
    return records.flat();
}

// A note on channel 0: middle C and up, a quarter note apart.
export function note(step) {
    return [27, 25, 0x00, 60 + step, 100];
}

export function songFile(lyricSection, musicSection) {
    return Uint8Array.from([...lyricSection, ...musicSection]);
}

// A song of `musicRecords` notes and `lyricRecords` characters, written straight into typed
// arrays: millions of records are made in a moment. Notes on channel 0 a few ticks apart (every
// 16th on channel 9, the drums); words of 3 to 7 letters, a line break every 6 words, each
// character 2 ticks after the one before (the tick stays within 16 bits). `seed` varies the notes.
export function songOfSize(musicRecords, lyricRecords, seed = 1) {
    const music = new Uint8Array(musicRecords * 5);
    for (let record = 0; record < musicRecords; ++record) {
        const at = record * 5;
        const value = (record * 7 + seed * 13) % 97;
        music[at] = 1 + (value % 9);
        music[at + 1] = 4 + (value % 20);
        music[at + 2] = record % 16 === 15 ? 0x09 : 0x00;
        music[at + 3] = 40 + (value % 48);
        music[at + 4] = 60 + (value % 60);
    }
    const lyrics = new Uint8Array(lyricRecords * 4);
    let word = 0;
    let letter = 0;
    for (let record = 0; record < lyricRecords; ++record) {
        const length = 3 + ((word * 5 + seed) % 5);
        let character;
        if (letter < length) {
            character = 0x61 + ((record + seed) % 26);
            ++letter;
        } else {
            character = (word + 1) % 6 === 0 ? 0x0d : 0x20;
            letter = 0;
            ++word;
        }
        const tick = Math.min(1 + record * 2, 0xffff);
        lyrics.set([character, 0, tick & 0xff, tick >> 8], record * 4);
    }
    return concatBytes(fastSection(lyrics), fastSection(music));
}

// section() for big inputs: each byte a literal 12-bit code.
function fastSection(decoded) {
    const streamLength = Math.floor(decoded.length / 2) * 3 + (decoded.length % 2) * 2;
    const out = new Uint8Array(12 + streamLength);
    out.set(bigEndian32(streamLength), 0);
    out.set(bigEndian32(decoded.length), 4);
    let at = 12;
    for (let i = 0; i < decoded.length; i += 2) {
        const first = decoded[i];
        const second = decoded[i + 1];
        out[at++] = first >> 4;
        out[at++] = ((first & 0xf) << 4) | (second === undefined ? 0 : second >> 8);
        if (second !== undefined) out[at++] = second & 0xff;
    }
    return out;
}

function concatBytes(a, b) {
    const all = new Uint8Array(a.length + b.length);
    all.set(a, 0);
    all.set(b, a.length);
    return all;
}
