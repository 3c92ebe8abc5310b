// A song's words as the karaoke view and the words list read them: decodeWords makes them from the
// summary's raw words (see converter.js) in a code page, as { text, charTicks, lineStarts,
// lineEnds, notInCodePage }. A syllable is a run of the line's characters that share one tick: the
// song gives each its time.
import { NO_CHARACTER, characterLength, codePointAt } from './code_pages.js';

// The words { bytes, ticks } (each byte's tick) read in the code page `table` (code_pages.js), as
// the converter reads them: a character of several bytes at its first byte's tick; bytes that are
// no character of the code page are U+FFFD, counted in notInCodePage. Lines end at CR, LF or
// CR LF; the empty line a final line break leaves is not one.
export function decodeWords({ bytes, ticks }, table) {
    const points = [];
    const charTicks = [];
    let notInCodePage = 0;
    for (let at = 0; at < bytes.length; ) {
        const length = characterLength(table, bytes, at);
        let point = codePointAt(table, bytes, at, length);
        if (point === NO_CHARACTER) {
            point = 0xfffd;
            ++notInCodePage;
        }
        // Characters past U+FFFF take two of a string's units; each has the character's tick.
        charTicks.push(ticks[at]);
        if (point > 0xffff) charTicks.push(ticks[at]);
        points.push(point);
        at += length;
    }
    let text = '';
    for (let start = 0; start < points.length; start += 8192) text += String.fromCodePoint(...points.slice(start, start + 8192));
    const { starts, ends } = linesOf(text);
    return { text, charTicks: Float64Array.from(charTicks), lineStarts: Uint32Array.from(starts), lineEnds: Uint32Array.from(ends), notInCodePage };
}

// Where each line of a text starts and ends (its line break, when it is empty).
function linesOf(text) {
    const starts = [];
    const ends = [];
    const lineBreak = /\r\n|\r|\n/g;
    let start = 0;
    for (let match; (match = lineBreak.exec(text)) !== null; start = lineBreak.lastIndex) {
        starts.push(start);
        ends.push(match.index);
    }
    if (start < text.length) {
        starts.push(start);
        ends.push(text.length);
    }
    return { starts, ends };
}

export function lineCount(lyrics) {
    return lyrics.lineStarts.length;
}

export function lineText(lyrics, line) {
    return lyrics.text.slice(lyrics.lineStarts[line], lyrics.lineEnds[line]);
}

export function lineTick(lyrics, line) {
    return lyrics.charTicks[lyrics.lineStarts[line]];
}

// The last line started by `tick`, or -1 before the first.
export function lineAt(lyrics, tick) {
    let low = 0;
    let high = lineCount(lyrics) - 1;
    let found = -1;
    while (low <= high) {
        const middle = (low + high) >> 1;
        if (lineTick(lyrics, middle) <= tick) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return found;
}

// The line's syllables: [{ text, tick }].
export function syllables(lyrics, line) {
    const result = [];
    const end = lyrics.lineEnds[line];
    for (let at = lyrics.lineStarts[line]; at < end; ) {
        const tick = lyrics.charTicks[at];
        let next = at + 1;
        while (next < end && lyrics.charTicks[next] === tick) ++next;
        result.push({ text: lyrics.text.slice(at, next), tick });
        at = next;
    }
    return result;
}
