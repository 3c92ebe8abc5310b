// A song's words as the karaoke view and the words list read them, from the summary's lyrics:
// { text, charTicks, lineStarts, lineEnds } (see midi_summary.js). A syllable is a run of the
// line's characters that share one tick: the song gives each its time.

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
