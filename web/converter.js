// The library's conversion, called through its WebAssembly module (meldrix.js, meldrix.wasm).
// Every allocation made across the module's boundary is checked: a song too big for the memory
// the browser gives gets a plain notice, never a crash or a wrong file.
import createMeldrix from './meldrix.js';

export const OUT_OF_MEMORY = 'The browser ran out of memory converting this song. No MIDI file was made.';

// Loads the module once; resolves to convert(song, options) (see converterFor).
// onProgress(section, fraction): how far a conversion has got, 0 the lyrics and 1 the music.
export async function loadConverter({ onProgress } = {}) {
    return converterFor(await createMeldrix({ onProgress }));
}

// song: the bytes of a song file (Uint8Array). options.karaoke: the lyrics for karaoke players
// (.kar), with options.title (UTF-8) as the song's title. options.codePage: a code page's table
// (code_pages.js) the words are read in, or null for their bytes as they are; options.lrc: make
// the .lrc text too (it needs the code page); options.ultrastar: { artist, audio } (UTF-8) to make
// the UltraStar text too, titled options.title (it needs the code page); options.summarise: what
// the song holds too.
// Returns { midi: Uint8Array or null (no MIDI file was
// made), lrc: Uint8Array (UTF-8) or null (not asked for, or no words), ultrastar: the same for the
// UltraStar text, notices: [{ level:
// 'problem' | 'stop', about: 'song' | 'words' (the words as the code page reads them), text }], summary: what
// the song holds, as the library read it, or null without a MIDI file or when not asked for:
// { seconds, secondsPerTick, notes, lines, melodyChannel (0-15, or -1: none found), words: { bytes,
// records } }, the words' bytes being the
// character of each lyric record (the code page is guessed from them), and the lyric records whole
// (readWords reads them in a code page) }.
export function converterFor(module) {
    const useCodePage = codePageUser(module);
    return function convert(song, { karaoke = false, title = '', codePage = null, lrc = false, ultrastar = null, summarise = false } = {}) {
        const outOfMemory = {
            midi: null, lrc: null, ultrastar: null, notices: [{ level: 'stop', about: 'song', text: OUT_OF_MEMORY }], summary: null,
        };
        if (codePage && !useCodePage(codePage)) return outOfMemory;
        const songAt = module._malloc(Math.max(song.length, 1));
        const strings = [];  // the texts copied into the module's memory, freed after
        try {
            if (songAt === 0) return outOfMemory;
            module.HEAPU8.set(song, songAt);
            // One value, every field named (page_request.h); a flag is 1 or 0.
            const request = new URLSearchParams({
                karaoke: karaoke ? 1 : 0, title, inCodePage: codePage ? 1 : 0, lrc: codePage && lrc ? 1 : 0,
                ultrastar: codePage && ultrastar ? 1 : 0, artist: ultrastar?.artist ?? '', audio: ultrastar?.audio ?? '',
                summarise: summarise ? 1 : 0,
            });
            const requestAt = stringIn(module, request.toString(), strings);
            if (requestAt === 0) return outOfMemory;
            const conversion = module._meldrix_convert(songAt, song.length, requestAt);
            if (conversion === -1) throw new Error(`the module could not read the request ${request}`);
            if (conversion === 0) return outOfMemory;
            try {
                // Read after the call: the module's memory may have grown, which replaces HEAPU8.
                const notices = module.UTF8ToString(module._meldrix_notices(conversion))
                    .split('\n')
                    .filter((line) => line !== '')
                    .map((line) => {
                        const [level, about, text] = line.split('\t');
                        return { level, about, text };
                    });
                if (!module._meldrix_converted(conversion)) return { midi: null, lrc: null, ultrastar: null, notices, summary: null };
                const lrcSize = module._meldrix_lrc_size(conversion);
                const ultrastarSize = module._meldrix_ultrastar_size(conversion);
                return {
                    midi: bytesAt(module, module._meldrix_midi(conversion), module._meldrix_midi_size(conversion)),
                    lrc: lrcSize > 0 ? bytesAt(module, module._meldrix_lrc(conversion), lrcSize) : null,
                    ultrastar: ultrastarSize > 0 ? bytesAt(module, module._meldrix_ultrastar(conversion), ultrastarSize) : null,
                    notices,
                    summary: summarise ? summaryOf(module, conversion) : null,
                };
            } finally {
                module._meldrix_release(conversion);
            }
        } catch (error) {
            // The script's own copy of the MIDI file could not be made.
            if (error instanceof RangeError) return outOfMemory;
            throw error;
        } finally {
            if (songAt !== 0) module._free(songAt);
            for (const at of strings) if (at !== 0) module._free(at);
        }
    };
}

// A copy of `text` in the module's memory, as UTF-8 ending in 0, noted in `strings` to be freed;
// 0 when its memory ran out.
function stringIn(module, text, strings) {
    const size = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(size);
    strings.push(at);
    if (at !== 0) module.stringToUTF8(text, at, size);
    return at;
}

// A copy of `size` bytes of the module's memory at `at`.
function bytesAt(module, at, size) {
    return module.HEAPU8.slice(at, at + size);
}

// A copy of `count` doubles of the module's memory at `at`.
function doublesAt(module, at, count) {
    const first = at / Float64Array.BYTES_PER_ELEMENT;
    return module.HEAPF64.slice(first, first + count);
}

// What the converted song holds, as the library read it (see converterFor).
function summaryOf(module, conversion) {
    const records = bytesAt(module, module._meldrix_lyric_records(conversion), module._meldrix_lyric_records_size(conversion));
    const secondsPerTick = module._meldrix_seconds_per_tick();
    return {
        seconds: module._meldrix_end_tick(conversion) * secondsPerTick,
        secondsPerTick,
        notes: module._meldrix_notes(conversion),
        lines: module._meldrix_lines(conversion),
        melodyChannel: module._meldrix_melody_channel(conversion),
        words: { bytes: characterBytesOf(records), records },
    };
}

const LYRIC_RECORD_BYTES = 4;

// The character of each lyric record (its first byte), in order: the words' own bytes, which the
// page guesses their code page from. Taken here from the records, which the module hands over
// whole, rather than handed over a second time.
function characterBytesOf(records) {
    const bytes = new Uint8Array(records.length / LYRIC_RECORD_BYTES);
    for (let record = 0; record < bytes.length; ++record) bytes[record] = records[record * LYRIC_RECORD_BYTES];
    return bytes;
}

// Loads the module once more, for the page's own thread; resolves to readWords(records, codePage):
// the lyric records (a summary's words.records) read in a code page's table (code_pages.js) as the
// converter reads them, { text, ticks (each of the text's characters' tick), lineStarts, lineEnds
// (each line's first character and the one past its last, as indices of ticks: the lines a
// summary's lines counts) }, or null when the module's memory ran out. Quick: the words alone,
// never the song.
export async function loadWordsReader() {
    const module = await createMeldrix();
    const useCodePage = codePageUser(module);
    return function readWords(records, codePage) {
        if (!useCodePage(codePage)) return null;
        const at = module._malloc(Math.max(records.length, 1));
        if (at === 0) return null;
        try {
            module.HEAPU8.set(records, at);
            if (module._meldrix_read_words(at, records.length) !== 1) return null;
            const text = new TextDecoder().decode(bytesAt(module, module._meldrix_text(), module._meldrix_text_size()));
            const lines = module._meldrix_lines_read();
            return {
                text,
                ticks: doublesAt(module, module._meldrix_text_ticks(), module._meldrix_text_ticks_size()),
                lineStarts: doublesAt(module, module._meldrix_line_starts(), lines),
                lineEnds: doublesAt(module, module._meldrix_line_ends(), lines),
            };
        } catch (error) {
            if (error instanceof RangeError) return null;
            throw error;
        } finally {
            module._free(at);
        }
    };
}

// useCodePage(codePage) for `module`: hands it a code page's tables (code_pages.js) unless they are
// the ones it has; false when its memory ran out.
function codePageUser(module) {
    let codePageSet = null;
    return (codePage) => {
        if (codePage === codePageSet) return true;
        if (!setCodePage(module, codePage)) return false;
        codePageSet = codePage;
        return true;
    };
}

// Hands the module a code page's tables; false when its memory ran out.
function setCodePage(module, { bytes, singles, pairs }) {
    if (bytes === 'utf-8') return module._meldrix_set_code_page(1, 0, 0) === 1;
    const size = singles.byteLength + (pairs ? pairs.byteLength : 0);
    const at = module._malloc(size);
    if (at === 0) return false;
    try {
        module.HEAPU32.set(singles, at / 4);
        if (pairs) module.HEAPU32.set(pairs, at / 4 + singles.length);
        return module._meldrix_set_code_page(0, at, pairs ? at + singles.byteLength : 0) === 1;
    } finally {
        module._free(at);
    }
}
