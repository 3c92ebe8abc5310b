// What a converted song holds, read back from its MIDI file: how long it lasts, how many notes
// it plays, and its words line by line.
import { lineCountOfBytes } from './lyrics.js';

// Every MIDI file the converter writes has this division and this tempo.
export const TICKS_PER_QUARTER = 27;
export const MICROSECONDS_PER_QUARTER = 458752;

const LYRIC = 0x05;

// Reads a Standard MIDI File. Returns { ticks, seconds, notes, words, lines }: the tick where the
// longest track ends, the same in seconds, the note-ons that sound (velocity above 0), the bytes
// of the Lyric events as words = { bytes, ticks } (each byte's tick: lyrics.js reads them in a
// code page), and how many lines they make (line breaks CR, LF or CR LF). Typed arrays: they
// cross to the page from a worker in one copy.
export function summariseMidi(bytes) {
    const reader = new ByteReader(bytes);
    if (reader.text(4) !== 'MThd') throw new Error('not a MIDI file');
    reader.skip(reader.uint32());  // format, track count, division
    let ticks = 0;
    let notes = 0;
    const lyricBytes = new GrowingArray(Uint8Array);
    const lyricTicks = new GrowingArray(Uint32Array);  // the tick of each of lyricBytes
    while (!reader.atEnd()) {
        const type = reader.text(4);
        const length = reader.uint32();
        if (type !== 'MTrk') {
            reader.skip(length);
            continue;
        }
        const end = reader.position + length;
        let tick = 0;
        let status = 0;
        while (reader.position < end) {
            tick += reader.variableLength();
            if (reader.peek() & 0x80) status = reader.byte();  // otherwise running status
            if (status === 0xff) {
                const metaType = reader.byte();
                const data = reader.bytes(reader.variableLength());
                if (metaType === LYRIC) {
                    for (const byte of data) {
                        lyricBytes.push(byte);
                        lyricTicks.push(tick);
                    }
                }
            } else if (status === 0xf0 || status === 0xf7) {
                reader.skip(reader.variableLength());
            } else {
                // A channel message: read in place, with no view made (a song has millions).
                const kind = status >> 4;
                const size = kind === 0xc || kind === 0xd ? 1 : 2;
                reader.need(size);
                if (kind === 0x9 && bytes[reader.position + 1] > 0) ++notes;
                reader.position += size;
            }
        }
        reader.position = end;
        ticks = Math.max(ticks, tick);
    }
    const words = { bytes: lyricBytes.values(), ticks: lyricTicks.values() };
    return { ticks, seconds: ticksToSeconds(ticks), notes, words, lines: lineCountOfBytes(words.bytes) };
}

export function ticksToSeconds(ticks) {
    return (ticks * MICROSECONDS_PER_QUARTER) / TICKS_PER_QUARTER / 1e6;
}

// 0:00 for nothing, 1:05 for 65 s, 75:00 for an hour and a quarter (rounded to the second).
export function formatDuration(seconds) {
    const whole = Math.round(seconds);
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// An array of numbers that grows by doubling: pushing millions of lyric characters one by one
// stays linear and compact.
class GrowingArray {
    constructor(Type) {
        this.items = new Type(1024);
        this.length = 0;
    }
    push(value) {
        if (this.length === this.items.length) {
            const larger = new this.items.constructor(this.items.length * 2);
            larger.set(this.items);
            this.items = larger;
        }
        this.items[this.length++] = value;
    }
    values() {
        return this.items.slice(0, this.length);
    }
}

class ByteReader {
    constructor(bytes) {
        this.data = bytes;
        this.position = 0;
    }
    atEnd() {
        return this.position >= this.data.length;
    }
    peek() {
        if (this.position >= this.data.length) this.need(1);
        return this.data[this.position];
    }
    byte() {
        if (this.position >= this.data.length) this.need(1);
        return this.data[this.position++];
    }
    bytes(count) {
        this.need(count);
        const slice = this.data.subarray(this.position, this.position + count);
        this.position += count;
        return slice;
    }
    skip(count) {
        this.bytes(count);
    }
    text(count) {
        return String.fromCharCode(...this.bytes(count));
    }
    uint32() {
        const [a, b, c, d] = this.bytes(4);
        return ((a << 24) | (b << 16) | (c << 8) | d) >>> 0;
    }
    variableLength() {
        let value = 0;
        for (let i = 0; i < 4; ++i) {
            const next = this.byte();
            value = value * 128 + (next & 0x7f);
            if (!(next & 0x80)) return value;
        }
        throw new Error('delta time longer than 4 bytes');
    }
    need(count) {
        if (this.position + count > this.data.length) throw new Error('MIDI file ends early');
    }
}
