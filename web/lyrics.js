// A song's words as the karaoke view and the words list read them: wordsOfText makes them from the
// words the converter read in a code page (see converter.js), as { text, charTicks, lineStarts,
// lineEnds }. A syllable is a run of the line's characters that share one tick: the song gives
// each its time.

// No words, while the converter reads them in a code page.
export const NO_WORDS = wordsOfText({ text: '', ticks: new Float64Array(0), lineStarts: [], lineEnds: [] });

// The converter's words { text, ticks, lineStarts, lineEnds } (the tick of each of the text's
// characters, and each line's first character and the one past its last: the converter's lines,
// whose rule this script does not repeat) as the view reads them: each of the string's units with
// its character's tick (a character past U+FFFF takes two), and the lines in those units.
export function wordsOfText({ text, ticks, lineStarts, lineEnds }) {
    const charTicks = new Float64Array(text.length);
    const unitOf = new Uint32Array(ticks.length + 1);  // each character's first unit, and the text's end
    let character = 0;
    let at = 0;
    for (const point of text) {
        unitOf[character] = at;
        charTicks.fill(ticks[character], at, at + point.length);
        at += point.length;
        ++character;
    }
    unitOf[character] = at;
    const units = (characters) => Uint32Array.from(characters, (index) => unitOf[index]);
    return { text, charTicks, lineStarts: units(lineStarts), lineEnds: units(lineEnds) };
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
