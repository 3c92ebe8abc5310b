// Guessing the words' code page, song by song, in many languages: words of our own (words.tsv) in
// the code pages such songs were written in, made into songs of 2, 16 and 30 lines, must come out
// as the same words with --encoding auto in single runs, in a collection, and on the page (each
// card its own guess). The guesses known to go wrong are listed with why, so that a change for
// better or worse shows: a few accented letters fit many code pages alike, and a detector knows
// only the languages it has a model of.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { musicBytes, note, section, songFile } from './songs.mjs';
import { OUTPUT, PROGRAM, cardText, chooseFiles, launchBrowser, makeFolder, openPage } from './support.mjs';

const LINE_COUNTS = [2, 16, 30];

// The songs whose guess goes wrong today, by side ('program' for a single run and a collection
// alike, 'page'), each with why: none may be added without a word of why, and one that comes
// right must be taken off.
const KNOWN_WRONG = {
    program: new Map([
        // 6 accented letters, answered Windows-1250; the program says "too few to be sure".
        ['polish-8859-2-2', 'too few letters'],
    ]),
    page: new Map(),
};

// { song, encoding, words[] } for each row of words.tsv.
const KINDS = readFileSync(new URL('./words.tsv', import.meta.url), 'utf8')
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
        const [song, encoding, words] = line.split('\t');
        return { song, encoding, words: words.split(' ') };
    });

// The lines of a song: words of its kind taken in an order fixed for each song (mulberry32, seeded
// by the song's name and length), 4 to 6 a line.
function linesOf(kind, count) {
    let state = [...`${kind.song}-${count}`].reduce((hash, character) => Math.imul(hash ^ character.charCodeAt(0), 16777619), 2166136261);
    const next = (below) => {
        state = (state + 0x6d2b79f5) | 0;
        let mixed = Math.imul(state ^ (state >>> 15), 1 | state);
        mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), 61 | mixed);
        return ((mixed ^ (mixed >>> 14)) >>> 0) % below;
    };
    return Array.from({ length: count }, () => Array.from({ length: 4 + next(3) }, () => kind.words[next(kind.words.length)]).join(' '));
}

// A song whose lyric records are the lines' bytes in the kind's code page, a line break (CR)
// after each, every byte its own tick.
function songOf(kind, lines) {
    const bytes = execFileSync('iconv', ['-f', 'UTF-8', '-t', kind.encoding], { input: lines.map((line) => `${line}\r`).join('') });
    const records = [...bytes].flatMap((byte, index) => [byte, 0, (index * 8 + 1) & 0xff, (index * 8 + 1) >> 8]);
    return songFile(section(records), section(musicBytes(Array.from({ length: 4 }, (_, step) => note(step)))));
}

// Every song, by its name: { kind, lines, name }.
const SONGS = KINDS.flatMap((kind) => LINE_COUNTS.map((count) => ({ kind, count, name: `${kind.song}-${count}`, lines: linesOf(kind, count) })));
const folder = makeFolder('words', Object.fromEntries(SONGS.map((song) => [`${song.name}.zuno`, songOf(song.kind, song.lines)])));

// The words of an .lrc file: the text of each line that has any. Compared in one Unicode form:
// Vietnamese in Windows-1258 keeps its tone marks apart from their letters.
function lrcLines(text) {
    return text.split('\n').map((line) => /^\[\d+:\d\d\.\d\d\](.+)$/.exec(line)?.[1]).filter(Boolean).map((line) => line.normalize('NFC'));
}

function wanted(song) {
    return song.lines.map((line) => line.normalize('NFC'));
}

// Checks each side's words: every song right but for those known to go wrong. Tells each wrong song.
function judge(t, side, wordsOf, known) {
    const wrong = SONGS.filter((song) => JSON.stringify(wordsOf(song)) !== JSON.stringify(wanted(song))).map((song) => song.name);
    t.diagnostic(`${side}: ${SONGS.length - wrong.length} of ${SONGS.length} songs right${wrong.length ? `; wrong: ${wrong.join(', ')}` : ''}`);
    assert.deepEqual(wrong.filter((name) => !known.has(name)), [], `${side}: no song wrong beyond those known`);
    assert.deepEqual([...known.keys()].filter((name) => !wrong.includes(name)), [], `${side}: a known wrong guess now right: take it off the list`);
}

test('single runs: each song\'s .lrc holds its words', (t) => {
    const out = path.join(OUTPUT, 'words-single');
    rmSync(out, { recursive: true, force: true });
    mkdirSync(out, { recursive: true });
    const lrc = new Map();
    for (const song of SONGS) {
        const midi = path.join(out, `${song.name}.mid`);
        const run = spawnSync(PROGRAM, ['--encoding', 'auto', '--lrc', path.join(folder, `${song.name}.zuno`), midi], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stdout + run.stderr);
        lrc.set(song.name, lrcLines(readFileSync(midi.replace(/\.mid$/, '.lrc'), 'utf8')));
    }
    judge(t, 'single runs', (song) => lrc.get(song.name), KNOWN_WRONG.program);
});

test('a collection: each song\'s .lrc holds its words', (t) => {
    const out = path.join(OUTPUT, 'words-collection');
    rmSync(out, { recursive: true, force: true });
    const run = spawnSync(PROGRAM, ['--encoding', 'auto', '--lrc', '--out-dir', out, folder], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    judge(t, 'a collection', (song) => lrcLines(readFileSync(path.join(out, `${song.name}.lrc`), 'utf8')), KNOWN_WRONG.program);
});

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

test('the page: each card shows its song\'s words', async (t) => {
    const { page, errors } = await openPage(browser);
    await chooseFiles(page, SONGS.map((song) => path.join(folder, `${song.name}.zuno`)), { timeout: 120000 });
    const shown = new Map();
    const aPage = await page.$$eval('#results > .song', (cards) => cards.length);  // the list shows so many at a time
    for (const [index, song] of SONGS.entries()) {
        if (index > 0 && index % aPage === 0) await page.click('#next-page');
        const card = await cardText(page, index % aPage);
        assert.equal(card.name, `${song.name}.zuno`);
        shown.set(song.name, card.lyricLines.map((line) => line.normalize('NFC')));
    }
    judge(t, 'the page', (song) => shown.get(song.name), KNOWN_WRONG.page);
    assert.deepEqual(errors, []);
    await page.close();
});
