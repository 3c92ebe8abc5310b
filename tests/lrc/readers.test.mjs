// The .lrc files MELDRIX writes, read by real readers (Debian's ffmpeg and six npm packages,
// readers.mjs): a song with a stanza break, brackets, angle brackets, a fake time and tag, a tab
// and a bell among its words. In the line-timed form (--lrc) every reader shows every line of
// words at its time, as words, and shows the last line for a time; in the word-timed form
// (--lrc-words) so do the readers that read word times, but lrc-kit (below).
//   MELDRIX=build/release/MELDRIX node --test tests/lrc/
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { lyricBytes, musicBytes, note, section, songFile } from '../web/songs.mjs';
import { READERS, readLrc } from './readers.mjs';

const MELDRIX = process.env.MELDRIX ?? 'build/release/MELDRIX';
const folder = mkdtempSync(path.join(tmpdir(), 'meldrix-lrc-'));
after(() => rmSync(folder, { recursive: true, force: true }));

// The song's lines as written, each word its own syllable; "\n\n" a stanza break.
const WORDS = 'Twinkle [Chorus] star\n\nI <3 you <i>so</i>\n[00:30.00]Fake [ar:attacker] x\nTab\there BEL\x07 end';
// What every reader must show of them, in order: a tab is a space, a bell nothing.
const SHOWN = ['Twinkle [Chorus] star', 'I <3 you <i>so</i>', '[00:30.00]Fake [ar:attacker] x', 'Tab here BEL end'];

// Each word's characters at one tick, a beat (27 ticks) a word; line breaks at the next word's.
function wordTicks(text) {
    const ticks = [];
    let tick = 27;
    for (const character of text) {
        if (character === ' ' || character === '\n') tick += 27;
        ticks.push(tick);
    }
    return ticks;
}

function lrcOf(option) {
    const ticks = wordTicks(WORDS);
    const song = songFile(section(lyricBytes(WORDS, (index) => ticks[index])), section(musicBytes([note(0), note(1)])));
    writeFileSync(path.join(folder, 'song.zuno'), song);
    execFileSync(MELDRIX, [option, 'song.zuno', 'song.mid'], { cwd: folder, stdio: 'ignore' });
    return readFileSync(path.join(folder, 'song.lrc'), 'utf8');
}

// A line's start in milliseconds: its first word's tick, at 27 ticks a quarter of 458752 us.
function expectedTimes() {
    const ticks = wordTicks(WORDS);
    const starts = [];
    let lineStart = true;
    [...WORDS].forEach((character, index) => {
        if (character === '\n') {
            lineStart = true;
        } else if (lineStart) {
            starts.push(Math.round((ticks[index] * 458752) / 27 / 10000) * 10);
            lineStart = false;
        }
    });
    return starts;
}

// The lines of words a reader shows (empty lines aside), the invisible word joiners left out.
function shownLines(read) {
    return read.lines.filter((line) => line.text.trim() !== '').map((line) => ({ ...line, text: line.text.replaceAll('\u2060', '') }));
}

function checkReader(name, read) {
    assert.equal(read.error, undefined, `${name}: ${read.error}`);
    const lines = shownLines(read);
    assert.deepEqual(lines.map((line) => line.text), SHOWN, `${name} shows other words`);
    const times = expectedTimes();
    lines.forEach((line, index) => assert.ok(Math.abs(line.ms - times[index]) <= 10, `${name}: line ${index + 1} at ${line.ms} ms, not ${times[index]}`));
    assert.ok(!Object.values(read.meta).some((value) => String(value).includes('attacker')), `${name} took a tag from the words`);
    const last = lines.at(-1);
    if (last.endMs !== undefined) assert.ok(last.endMs > last.ms, `${name} never shows the last line`);
}

test('the line-timed .lrc reads as the words in every reader', async () => {
    const read = await readLrc(lrcOf('--lrc'));
    // clrc's parseEnhanced reads the word-timed form alone.
    for (const name of READERS.filter((reader) => reader !== 'clrc-enhanced')) checkReader(name, read[name]);
});

test('the word-timed .lrc reads as the words in the readers of word times', async () => {
    const read = await readLrc(lrcOf('--lrc-words'));
    // lrc-kit loses the words after a "[" or "<" of a word-timed line, whatever is written with
    // it; the readers that do not read word times show them as text (the line-timed form is for
    // them).
    for (const name of ['clrc-enhanced', 'liricle', 'amll']) checkReader(name, read[name]);
});
