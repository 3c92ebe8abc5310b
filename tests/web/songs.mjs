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
