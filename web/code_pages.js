// The code pages a song's words may be in, by the names the program gives them (--encoding), each
// read as the program reads it on Linux (glibc's iconv): a table of what every byte, and every
// pair of bytes in a page of two-byte characters, stands for. The browser's TextDecoder fills the
// tables, corrected where the browser's encodings (WHATWG's) and the program's differ; the page
// shows the words and the converter writes the downloads from the same table, so the page shows
// what its files hold.
//
// Known differences that remain: gbk is read as the browser's GBK (GB18030's two-byte part), which
// knows 101 pairs more than the program's; big5 is the browser's Big5-HKSCS, which knows about
// 4,700 pairs the program's CP950 does not and reads about 370 others as other characters.

import { CODE_PAGE_TABLE, FIRM_GUESS_BYTES } from './code_page_table.js';

// Where a table has no character: the byte, or the pair, is none in the code page.
const NO_CHARACTER = 0xffffffff;

// { name (the program's), label (the menu's), decoder (TextDecoder's name), bytes: 1 | 2 | 'utf-8',
// aliases, answers }: the program's own table of code pages (src/text/code_pages.tsv), written
// into code_page_table.js when the page is built.
export const CODE_PAGES = CODE_PAGE_TABLE;

export function codePageNamed(name) {
    return CODE_PAGES.find((page) => page.name === name) ?? null;
}

// The code page a detector's answer means, as the program decides it: compared in lower case and
// without "-" and "_", a code page's own answers first ("ISO-8859-1" is Windows-1252's), then
// its aliases; null for an answer no code page reads. Given the words (a Uint8Array), an ISO
// page's answer for words holding a byte from 80 to 9F (a control there, a letter in its twin) is
// its Windows twin.
export function codePageOfAnswer(answer, words = null) {
    const key = answerKey(answer);
    if (key === '') return null;
    const names = (list) => list.some((name) => answerKey(name) === key);
    const page = CODE_PAGES.find((row) => names(row.answers)) ?? CODE_PAGES.find((row) => names(row.aliases)) ?? null;
    if (page?.twin && words?.some((byte) => byte >= 0x80 && byte <= 0x9f)) return codePageNamed(page.twin);
    return page;
}

function answerKey(answer) {
    return answer.toLowerCase().replace(/[-_]/g, '');
}

// The guess for one song's words (a Uint8Array of their bytes, at most GUESS_BYTES of them are
// read), as the program makes it: { name, beyondAscii, weak }, the code page the detector's first
// answer that a code page reads means (windows-1252, as the program reads words without
// --encoding, when none does), the bytes beyond ASCII it rests on, and whether they are too few to
// be sure of; null for a song without words.
export async function guessCodePage(words) {
    const sample = words.subarray(0, GUESS_BYTES);
    if (sample.length === 0) return null;
    const beyondAscii = sample.reduce((count, byte) => count + (byte >= 0x80 ? 1 : 0), 0);
    let name = UNGUESSED_CODE_PAGE;
    for (const encoding of await detect(sample)) {
        const page = codePageOfAnswer(encoding, sample);
        if (page) {
            name = page.name;
            break;
        }
    }
    return { name, beyondAscii, weak: beyondAscii > 0 && beyondAscii < FIRM_GUESS_BYTES };
}

// How words are read when nothing can be guessed, as the program reads them without --encoding.
export const UNGUESSED_CODE_PAGE = 'windows-1252';

// How many bytes of a song's words a guess reads: enough to tell a code page, however long the song.
export const GUESS_BYTES = 64 * 1024;

// The detector's candidates for these bytes, from its worker (guess_worker.js), started when first
// needed and kept.
let guesser = null;
let asked = 0;
function detect(bytes) {
    guesser ??= new Worker(new URL('./guess_worker.js', import.meta.url), { type: 'module' });
    const id = ++asked;
    return new Promise((resolve) => {
        const answer = ({ data }) => {
            if (data.id !== id) return;
            guesser.removeEventListener('message', answer);
            resolve(data.encodings);
        };
        guesser.addEventListener('message', answer);
        guesser.addEventListener('error', () => resolve([]), { once: true });
        guesser.postMessage({ id, bytes });
    });
}

const tables = new Map();

// The code page's table: { name, bytes, singles: Uint32Array(256), pairs: Uint32Array(65536) or
// null }: the code point each byte stands for alone, and for a page of two-byte characters each
// pair (lead byte * 256 + trail byte); NO_CHARACTER where none. UTF-8 has no table (singles and
// pairs null): it is read as UTF-8 is.
export function codePageTable(name) {
    if (tables.has(name)) return tables.get(name);
    const page = codePageNamed(name);
    if (!page) throw new Error(`unknown code page ${name}`);
    const table = { name, bytes: page.bytes, singles: null, pairs: null };
    if (page.bytes !== 'utf-8') {
        table.singles = new Uint32Array(256).fill(NO_CHARACTER);
        // The browser's "iso-8859-1" is windows-1252: ISO-8859-1 is each byte's own code point.
        const decode = page.decoder ? decoderOf(page.decoder) : ([byte]) => byte;
        for (let byte = 0; byte < 256; ++byte) table.singles[byte] = decode([byte]);
        if (page.bytes === 2) {
            table.pairs = new Uint32Array(65536).fill(NO_CHARACTER);
            for (let lead = 0x81; lead <= 0xfe; ++lead) {
                if (table.singles[lead] !== NO_CHARACTER) continue;
                for (let trail = 0x30; trail <= 0xfe; ++trail) table.pairs[lead * 256 + trail] = decode([lead, trail]);
            }
        }
        correct(name, table);
    }
    tables.set(name, table);
    return table;
}

// One code point for these bytes, or NO_CHARACTER (an error, or several code points).
function decoderOf(label) {
    const decoder = new TextDecoder(label, { fatal: true });
    return (bytes) => {
        let text;
        try {
            text = decoder.decode(Uint8Array.from(bytes));
        } catch {
            return NO_CHARACTER;
        }
        const point = text.codePointAt(0);
        return text.length > 0 && text.length === String.fromCodePoint(point).length ? point : NO_CHARACTER;
    };
}

// Where the browser's encodings read bytes that the program's do not, or read them otherwise.
function correct(name, table) {
    // The bytes that Windows' code pages leave unassigned: the browser reads them as the C1
    // control of the same number, the program as no character. So does Shift-JIS's 0x80.
    if (name.startsWith('windows-') || name === 'shift_jis') {
        for (let byte = 0x80; byte <= 0x9f; ++byte) if (table.singles[byte] === byte) table.singles[byte] = NO_CHARACTER;
    }
    if (name === 'windows-1255') table.singles[0xca] = NO_CHARACTER;  // the browser's U+05BA
    if (name === 'koi8-u') {
        // The browser's KOI8-U is KOI8-RU: two box-drawing characters are Belarusian letters there.
        table.singles[0xae] = 0x255d;
        table.singles[0xbe] = 0x256c;
    }
    if (name === 'gbk') {
        // GB18030 maps GBK's user-defined areas to private-use characters; the program's GBK has none.
        for (let pair = 0; pair < table.pairs.length; ++pair) {
            if (table.pairs[pair] >= 0xe000 && table.pairs[pair] <= 0xf8ff) table.pairs[pair] = NO_CHARACTER;
        }
    }
}
