// The browser page in headless Chromium, against the program: the same MIDI bytes for the
// example song and for damaged ones, the damage told in plain words, downloads, dropping files,
// playing, the keyboard, a phone's screen, and no request leaving this machine.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, note, section, songFile } from './songs.mjs';
import {
    EXAMPLE, OUTPUT, PAGE_URL, cardText, chooseFiles, downloadsInto, launchBrowser, linkBytes, midiFacts, mmss,
    openPage, openWords, programWritesKaraoke, runProgram, asThePageWritesIt, writeSong,
} from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// The checks every converted song gets: the page's .mid is the program's, and its facts are
// what mido reads in that file.
function checkAgainstProgram(card, pageMidi, program) {
    assert.equal(program.status, 0, program.transcript);
    assert.ok(pageMidi.equals(program.midi), 'the page and the program write the same MIDI bytes');
    const facts = midiFacts(program.midi);
    assert.equal(card.length, mmss(facts.seconds));
    assert.equal(card.notes, String(facts.notes));
    assert.deepEqual(card.lyricLines, facts.lyricLines);
}

describe('the example song', () => {
    test('converts to the program\'s bytes, downloaded with a click, with its facts and words', async () => {
        const { page, errors } = await openPage(browser);
        const download = await downloadsInto(browser, path.join(OUTPUT, 'downloads-example'));
        await chooseFiles(page, [EXAMPLE]);
        const card = await cardText(page);
        assert.equal(card.name, 'twinkle.zuno');
        assert.equal(card.outcome, 'Converted.');
        assert.deepEqual(card.notices, []);
        assert.deepEqual(card.downloads, ['twinkle.mid', 'twinkle.kar', 'twinkle.lrc', 'twinkle.txt']);
        // Its words are plain ASCII: read as UTF-8, as the program reads them (their bytes are the same).
        assert.equal(await page.$eval('.song .code-page select', (select) => select.value), 'utf-8');
        assert.ok((await linkBytes(page, '.lrc')).equals(runProgram(EXAMPLE, { lrc: true }).lrc), 'the .lrc is the program\'s');
        assert.equal(card.lyricLines[0], 'Twinkle, twinkle, little star,');
        // The UltraStar song: a file chosen alone is in no folder, so its artist is unknown; its
        // audio is named as the page renders it beside the text.
        const ultrastar = await linkBytes(page, '.txt');
        assert.match(ultrastar.toString('utf8'), /^#VERSION:1\.1\.0\n#TITLE:twinkle\n#ARTIST:Unknown\n#AUDIO:twinkle\.wav\n#MP3:twinkle\.wav\n#BPM:/);
        const program = runProgram(EXAMPLE, { ultrastar: true });
        assert.equal(program.status, 0, program.transcript);
        assert.ok(ultrastar.equals(asThePageWritesIt(program.ultrastar)), `the UltraStar .txt is the program's\n${ultrastar}\n${program.ultrastar}`);

        const saved = await download(() => page.click('.song .downloads a[download$=".mid"]'));
        assert.equal(saved.name, 'twinkle.mid');
        checkAgainstProgram(card, saved.bytes, runProgram(EXAMPLE));
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('its .kar download is a MIDI file, the program\'s bytes when it writes .kar', async (t) => {
        const { page } = await openPage(browser);
        await chooseFiles(page, [EXAMPLE]);
        const kar = await linkBytes(page, '.kar');
        assert.equal(kar.subarray(0, 4).toString('latin1'), 'MThd');
        midiFacts(kar);  // mido reads it
        if (programWritesKaraoke()) {
            const program = runProgram(EXAMPLE, { karaoke: true });
            assert.equal(program.status, 0, program.transcript);
            assert.ok(kar.equals(program.midi), 'the page and MELDRIX --kar write the same bytes');
        } else {
            t.diagnostic('the program has no --kar yet: the .kar bytes are not compared with it');
        }
        await page.close();
    });
});

// Damaged songs: what the page says, in the order it says it, and that it writes what the program
// writes (or, like the program, nothing).
const lyrics = lyricBytes('La la la\n');  // 9 records
const tenNotes = musicBytes(Array.from({ length: 10 }, (_, step) => note(step)));
const cutMusic = songFile(section(lyrics), section(tenNotes));
const STOPPED = 'No MIDI file was made.';

const DAMAGED = [
    {
        name: 'music-cut-short.zuno',
        // The music stream codes 50 bytes in 75; 21 of them are left: 14 codes, 14 bytes, 3 records.
        song: () => cutMusic.subarray(0, cutMusic.length - (75 - 21)),
        notices: [['problem', 'The music section ends early: 3 of 10 records recovered (the song file is cut short).']],
    },
    {
        name: 'unknown-kinds.zuno',
        song: () => songFile(section(lyrics), section(musicBytes([
            note(0), [0, 0, 0x50, 1, 2], note(1), [5, 0, 0x70, 0, 0], [0, 0, 0x50, 0, 0], note(2),
        ]))),
        notices: [['problem', '3 music records of an unknown kind (0x50, 0x70) left out; the music after them keeps its timing.']],
    },
    {
        name: 'many-unknown-kinds.zuno',
        song: () => songFile(section(lyrics), section(musicBytes([0x10, 0x20, 0x30, 0x40, 0x50, 0x10].map((kind) => [1, 0, kind, 0, 0])))),
        notices: [['problem', '6 music records of an unknown kind (0x10, 0x20, 0x30, 0x40, ...) left out; the music after them keeps its timing.']],
    },
    {
        name: 'bad-code.zuno',
        // Code 4000 is past any entry the table has after 20 codes: the lyrics stop at 5 records.
        song: () => songFile(section(lyrics, { codes: [...lyrics.slice(0, 20), 4000, ...lyrics.slice(20)] }), section(tenNotes)),
        notices: (transcript) => {
            const offset = parseInt(/Invalid code: offset:([0-9A-F]+)/.exec(transcript)[1], 16);
            return [['problem', `The lyric section ends early: 5 of 9 characters recovered (its compressed data is damaged ${offset} bytes in).`]];
        },
    },
    {
        name: 'header-too-long.zuno',
        // The header claims 40 bytes of lyrics; the stream holds 36.
        song: () => songFile(section(lyrics, { declared: 40 }), section(tenNotes)),
        notices: [['problem', 'The lyric section ends early: 9 of 10 characters recovered (it holds less than its header says).']],
    },
    {
        // A song that stops has nothing recovered to speak of: the page says why it stopped, as
        // the program does ("cut short, or not a song file").
        name: 'example-cut-short.zuno',
        song: () => readFileSync(EXAMPLE).subarray(0, 600),
        notices: [['stop', `The file ends before its music section: it is cut short, or not a song file. ${STOPPED}`]],
    },
    {
        name: 'a-text-file.zuno',
        song: () => Buffer.from('Notes for the karaoke night: bring snacks, a good voice and the songs list.\n'),
        notices: [['stop', `The file ends before its music section: it is cut short, or not a song file. ${STOPPED}`]],
    },
    {
        name: 'negative-length.zuno',
        song: () => Uint8Array.from([0x80, 0, 0, 0, ...section(lyrics).slice(4), ...section(tenNotes)]),
        notices: [['stop', `The lyric section's header gives an impossible length: this is not a song file, or a badly damaged one. ${STOPPED}`]],
    },
    {
        name: 'empty.zuno',
        song: () => new Uint8Array(0),
        notices: [['stop', `The file is empty or too short to be a song. ${STOPPED}`]],
    },
];

describe('a damaged song', () => {
    for (const damaged of DAMAGED) {
        test(damaged.name, async () => {
            const file = writeSong(damaged.name, damaged.song());
            const program = runProgram(file);
            const expected = typeof damaged.notices === 'function' ? damaged.notices(program.transcript) : damaged.notices;
            const { page, errors } = await openPage(browser);
            await chooseFiles(page, [file]);
            const card = await cardText(page);
            assert.deepEqual(card.notices.map(({ level, text }) => [level, text]), expected);
            if (expected.some(([level]) => level === 'stop')) {
                assert.equal(card.outcome, 'Not converted:');
                assert.equal(program.status, 1, 'the program stops too');
                assert.deepEqual(card.downloads, []);
            } else {
                assert.equal(card.outcome, 'Converted, with problems in the song file:');
                checkAgainstProgram(card, await linkBytes(page, '.mid'), program);
            }
            assert.deepEqual(errors, []);
            await page.close();
        });
    }
});

describe('several songs', () => {
    test('chosen together, each gets its card, and "download all" saves them in one zip', async () => {
        const songs = [EXAMPLE, writeSong('music-cut-short.zuno', DAMAGED[0].song()), writeSong('stopped.zuno', new Uint8Array(3))];
        const { page } = await openPage(browser);
        assert.equal(await page.$eval('#all', (all) => all.hidden), true, 'no "download all" before there are two songs');
        const download = await downloadsInto(browser, path.join(OUTPUT, 'downloads-all'));
        await chooseFiles(page, songs);
        assert.deepEqual((await page.$$eval('.song h2', (names) => names.map((name) => name.textContent))),
            ['twinkle.zuno', 'music-cut-short.zuno', 'stopped.zuno']);
        assert.equal(await page.$eval('#download-all', (link) => link.textContent), 'Download all 2 songs (.zip)');

        const zip = await download(() => page.click('#download-all'));
        const folder = path.join(OUTPUT, 'downloads-all', 'unzipped');
        execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', path.join(OUTPUT, 'downloads-all', zip.name), folder]);
        for (const song of songs.slice(0, 2)) {
            const base = path.basename(song, '.zuno');
            assert.ok(readFileSync(path.join(folder, `${base}.mid`)).equals(runProgram(song).midi), `${base}.mid`);
            assert.equal(readFileSync(path.join(folder, `${base}.kar`)).subarray(0, 4).toString(), 'MThd');
        }
        await page.close();
    });

    test('dropped on the page, converts like a chosen one', async () => {
        const { page } = await openPage(browser);
        const bytes = [...readFileSync(EXAMPLE)];
        await page.evaluate((song) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(song)], 'dropped.zuno'));
            document.querySelector('h1').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, bytes);
        await page.waitForSelector('.song');
        assert.equal((await cardText(page)).name, 'dropped.zuno');
        assert.ok((await linkBytes(page, '.mid')).equals(runProgram(EXAMPLE).midi));
        await page.close();
    });
});

// Runs in the page before its scripts: whatever is connected to the speakers is also measured,
// and window.loudest() gives the largest sample heard so far.
function listenToOutput() {
    const connect = AudioNode.prototype.connect;
    let analyser = null;
    let loudest = 0;
    AudioNode.prototype.connect = function (destination, output = 0, ...rest) {
        if (destination instanceof AudioDestinationNode) {
            if (!analyser) {
                analyser = destination.context.createAnalyser();
                const samples = new Float32Array(analyser.fftSize);
                setInterval(() => {
                    analyser.getFloatTimeDomainData(samples);
                    for (const sample of samples) loudest = Math.max(loudest, Math.abs(sample));
                }, 20);
            }
            connect.call(this, analyser, output);
        }
        return connect.call(this, destination, output, ...rest);
    };
    window.loudest = () => loudest;
}

describe('playing', () => {
    test('Play sounds the song with the line being sung shown and marked; Stop ends it', async () => {
        const { page, errors } = await openPage(browser, undefined, listenToOutput);
        await chooseFiles(page, [EXAMPLE]);
        await openWords(page);
        await page.click('.song .player button');
        await page.waitForFunction(() => document.querySelector('.song .player button').textContent === 'Stop', { timeout: 30000 });
        // The second line starts 8 quarter notes in (216 ticks, about 3.7 s).
        await page.waitForFunction(() => document.querySelector('.song .lyrics .current')?.textContent === 'How I wonder what you are!', { timeout: 15000 });
        assert.equal(await page.$eval('.song .player .now', (now) => now.textContent), 'How I wonder what you are!');
        assert.equal(await page.$$eval('.song .lyrics .current', (lines) => lines.length), 1);
        assert.ok(await page.evaluate(() => window.loudest()) > 0.01, 'something is heard');
        await page.click('.song .player button');
        assert.equal(await page.$eval('.song .player button', (button) => button.textContent), 'Play');
        assert.equal(await page.$$eval('.song .lyrics .current', (lines) => lines.length), 0);
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('use', () => {
    test('from the keyboard: Tab reaches the file input, then the download, which Enter saves', async () => {
        const { page } = await openPage(browser);
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'songs');
        await chooseFiles(page, [EXAMPLE]);
        const download = await downloadsInto(browser, path.join(OUTPUT, 'downloads-keyboard'));
        let focused = '';
        for (let presses = 0; presses < 10 && focused !== 'twinkle.mid'; ++presses) {
            await page.keyboard.press('Tab');
            focused = await page.evaluate(() => document.activeElement.getAttribute('download') ?? '');
        }
        assert.equal(focused, 'twinkle.mid', 'Tab reaches the .mid download');
        const saved = await download(() => page.keyboard.press('Enter'));
        assert.ok(saved.bytes.equals(runProgram(EXAMPLE).midi));
        await page.close();
    });

    test('"Clear the list" shows only while there are songs to clear; the downloads\' names start with their words', async () => {
        const { page } = await openPage(browser);
        const shown = () => page.$eval('#clear', (button) => getComputedStyle(button).display !== 'none' && button.offsetHeight > 0);
        assert.equal(await shown(), false, 'not on the empty page');
        await chooseFiles(page, [EXAMPLE]);
        assert.equal(await shown(), true, 'with a song');
        // A download link's name, as a screen reader says it, starts with the words it shows.
        const names = await page.$$eval('.downloads a', (links) => links.map((link) => [link.textContent, link.getAttribute('aria-label')]));
        assert.deepEqual(names, [['Download .mid', 'Download .mid: twinkle.mid'], ['Download .kar', 'Download .kar: twinkle.kar'],
            ['Download .lrc', 'Download .lrc: twinkle.lrc'], ['Download UltraStar .txt', 'Download UltraStar .txt: twinkle.txt']]);
        await page.click('#clear');
        assert.equal(await shown(), false, 'once cleared');
        await page.close();
    });

    test('on a phone\'s screen: nothing wider than the screen; screenshots kept', async () => {
        const damaged = writeSong('music-cut-short.zuno', DAMAGED[0].song());
        for (const [name, viewport] of [
            ['page.png', { width: 1000, height: 900 }],
            ['page-phone.png', { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }],
        ]) {
            const { page } = await openPage(browser, viewport);
            await chooseFiles(page, [EXAMPLE, damaged]);
            const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
            assert.ok(widths[0] <= widths[1], `page ${widths[0]} px wide on a ${widths[1]} px screen`);
            await page.screenshot({ path: path.join(OUTPUT, name), fullPage: true });
            await page.close();
        }
        if (process.env.MELDRIX_SCREENSHOT_TO) copyFileSync(path.join(OUTPUT, 'page.png'), process.env.MELDRIX_SCREENSHOT_TO);
    });

    test('nothing is loaded from anywhere but the page\'s own server', async () => {
        const { page, requests } = await openPage(browser);
        await chooseFiles(page, [EXAMPLE]);
        assert.ok(requests.some((url) => url.endsWith('/meldrix.wasm')), 'the WebAssembly module is loaded');
        // Playing loads the synthesizer and its sound set, from the same server.
        await page.click('.song .player button');
        await page.waitForFunction(() => document.querySelector('.song .player button').textContent === 'Stop', { timeout: 30000 });
        await page.click('.song .player button');
        assert.ok(requests.some((url) => url.endsWith('/sounds/TimGM6mb.sf3')), 'the sound set is loaded');
        const origin = new URL(PAGE_URL).origin;
        const elsewhere = requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:'));
        assert.deepEqual(elsewhere, []);
        await page.close();
    });
});
