// The UltraStar songs' audio, rendered in the page: a card's UltraStar song as one zip a singing
// game takes as it is (its text naming the WAV beside it, the music rendered to the song's length
// and 2 s more, a drum note where the song has it), "Download all" with and without the audio,
// names that look like markup or paths or are in other scripts, and a render stopped by clearing
// the songs away. The WAV files are read by Python's wave module, the MIDI files by mido.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, note, section, songFile } from './songs.mjs';
import {
    EXAMPLE, OUTPUT, asThePageWritesIt, audioFacts, chooseFiles, downloadsInto, launchBrowser, linkBytes, makeFolder, midiFacts, openPage,
    runProgram, unzip, writeSong,
} from './support.mjs';

const RENDER_TIMEOUT = 180000;

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Runs in the page before its scripts: window.seen() gives every text the status line and the
// cards' UltraStar buttons have shown, and window.longTasks() the duration (ms) of every task that
// held the page's thread 50 ms or more.
function watchPage() {
    const seen = new Set();
    new MutationObserver(() => {
        for (const element of document.querySelectorAll('#status, .ultrastar-song')) seen.add(element.textContent);
    }).observe(document, { subtree: true, childList: true, characterData: true });
    window.seen = () => [...seen];
    const durations = [];
    new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) durations.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
    window.longTasks = () => durations;
}

const SAVE = 'Download UltraStar song (.zip)';

// Presses the UltraStar button of card `index` and waits until it is done (its zip saved).
async function saveUltrastarSong(page, index) {
    await page.$$eval('.song', (cards, at) => cards.at(at).querySelector('.ultrastar-song').click(), index);
    await page.waitForFunction((at, label) => document.querySelectorAll('.song')[at].querySelector('.ultrastar-song').textContent === label,
        { timeout: RENDER_TIMEOUT, polling: 100 }, index < 0 ? (await page.$$('.song')).length + index : index, SAVE);
}

// Presses "Download all" and waits until the zip is made.
async function saveAll(page) {
    await page.click('#download-all');
    await page.waitForFunction(() => !document.getElementById('download-all').disabled, { timeout: RENDER_TIMEOUT, polling: 100 });
}

// The text's #AUDIO and #MP3 lines, which name the song's audio.
function audioLines(text) {
    return text.toString('utf8').split('\n').filter((line) => /^#(AUDIO|MP3):/.test(line));
}

// The checks every WAV file gets: 44.1 kHz 16-bit stereo, the song's length (mido's, of its .mid)
// and 2 s more, not silent (the RMS of a song's music is well above `quiet`).
function checkAudio(wav, midi, what, quiet = 0.01) {
    const facts = audioFacts(wav);
    const length = midiFacts(midi).seconds;
    assert.deepEqual([facts.channels, facts.rate, facts.sampleBytes], [2, 44100, 2], what);
    assert.ok(Math.abs(facts.seconds - (length + 2)) <= 0.1, `${what}: ${facts.seconds} s of audio for a song of ${length} s`);
    assert.ok(facts.rms > quiet, `${what}: not silent (RMS ${facts.rms})`);
    return { facts, length };
}

describe('a card\'s UltraStar song', () => {
    test('the example song: one zip of NAME/NAME.txt and NAME/NAME.wav, the text naming the audio, the audio the song\'s length and 2 s more', async (t) => {
        const { page, errors } = await openPage(browser, undefined, watchPage);
        const folder = path.join(OUTPUT, 'downloads-ultrastar-song');
        const download = await downloadsInto(browser, folder);
        await chooseFiles(page, [EXAMPLE]);
        await page.evaluate(() => window.longTasks().splice(0));  // converting is not rendering
        assert.equal(await page.$eval('.song .ultrastar-song', (button) => button.textContent), SAVE);
        const started = performance.now();
        const saved = await download(() => saveUltrastarSong(page, -1));
        const took = (performance.now() - started) / 1000;
        assert.equal(saved.name, 'twinkle.zip');
        const unzipped = path.join(folder, 'unzipped');
        assert.deepEqual(unzip(path.join(folder, saved.name), unzipped).sort(), ['twinkle/twinkle.txt', 'twinkle/twinkle.wav']);

        const text = readFileSync(path.join(unzipped, 'twinkle/twinkle.txt'));
        assert.deepEqual(audioLines(text), ['#AUDIO:twinkle.wav', '#MP3:twinkle.wav']);
        assert.ok(text.equals(await linkBytes(page, '.txt')), 'the text is the one the card offers');
        const program = runProgram(EXAMPLE, { ultrastar: true });
        assert.ok(text.equals(asThePageWritesIt(program.ultrastar)), 'the program\'s text, naming the audio the page renders');

        const { facts, length } = checkAudio(readFileSync(path.join(unzipped, 'twinkle/twinkle.wav')), runProgram(EXAMPLE).midi, 'twinkle.wav');
        assert.ok(facts.rms > 0.05, `the whole song sounds (RMS ${facts.rms})`);
        const seen = await page.evaluate(() => window.seen());
        assert.ok(seen.some((label) => /^Rendering the audio: \d+ %$/.test(label)), `progress on the card: ${seen.join(' | ')}`);
        const tasks = await page.evaluate(() => window.longTasks());
        assert.ok(Math.max(0, ...tasks) < 100, `a task held the page's thread ${Math.max(...tasks)} ms (tasks of 50 ms or more: ${tasks.join(', ')})`);
        // Measured, not asserted: it depends on the machine. The sound set is read first.
        t.diagnostic(`${(length + 2).toFixed(1)} s of audio rendered and zipped in ${took.toFixed(1)} s: ${((length + 2) / took).toFixed(1)} times real time`);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('a drum note at a known time sounds at that time, within 20 ms', async () => {
        // Words, so that the song has an UltraStar song; its music one snare 200 ticks in.
        const drum = writeSong('one drum.zuno', songFile(section(lyricBytes('la la\n')), section(musicBytes([[200, 20, 0x09, 38, 127]]))));
        const { page, errors } = await openPage(browser);
        const folder = path.join(OUTPUT, 'downloads-drum');
        const download = await downloadsInto(browser, folder);
        await chooseFiles(page, [drum]);
        const saved = await download(() => saveUltrastarSong(page, -1));
        unzip(path.join(folder, saved.name), path.join(folder, 'unzipped'));
        const wav = readFileSync(path.join(folder, 'unzipped/one drum/one drum.wav'));
        const midi = await linkBytes(page, '.mid');
        const facts = audioFacts(wav, midi);
        assert.ok(facts.firstNote > 1, `the note is well into the song (${facts.firstNote} s)`);
        assert.ok(Math.abs(facts.onset - facts.firstNote) <= 0.02, `the drum sounds at ${facts.onset} s; the note is at ${facts.firstNote} s`);
        checkAudio(wav, midi, 'one drum.wav', 0.001);  // one note in seconds of silence
        assert.deepEqual(errors, []);
        await page.close();
    });
});

// A song with words of `notes` notes, and one without words.
const withWords = (words, notes) => songFile(section(lyricBytes(words)), section(musicBytes(Array.from({ length: notes }, (_, step) => note(step % 12)))));
const wordless = () => songFile(section([]), section(musicBytes([note(0), note(1)])));

describe('"Download all" with the UltraStar songs\' audio', () => {
    test('off, no audio; on, each song with words has NAME/NAME.wav beside NAME/NAME.txt, one song rendered after another; odd names name their files right', async () => {
        // The names as a file system has them, and the stem each song's files take in a zip.
        const songs = [
            ['good.zuno', 'good', withWords('la la la\n', 8)],
            ['<img src=x onerror=alert(1)>.zuno', '<img src=x onerror=alert(1)>', withWords('<b>la</b>\n', 6)],
            ['песня 歌 أغنية.zuno', 'песня 歌 أغنية', withWords('la li\n', 10)],
            ['C:\\Windows\\Temp\\abs.zuno', 'C__Windows_Temp_abs', withWords('lo lo\n', 4)],
            ['no words.zuno', 'no words', wordless()],
        ];
        const folder = makeFolder('audio-all', Object.fromEntries(songs.map(([name, , bytes]) => [name, bytes])));
        const { page, errors } = await openPage(browser, undefined, watchPage);
        await chooseFiles(page, songs.map(([name]) => path.join(folder, name)));
        assert.equal(await page.$eval('#with-audio', (box) => box.checked), false, 'off at first');
        const sung = songs.filter(([name]) => name !== 'no words.zuno');
        const withoutAudio = songs.flatMap(([, stem]) => [`${stem}.mid`, `${stem}.kar`]).concat(sung.flatMap(([, stem]) => [`${stem}.lrc`, `${stem}/${stem}.txt`]));
        const withAudio = withoutAudio.concat(sung.map(([, stem]) => `${stem}/${stem}.wav`));

        const zipOf = async (name) => {
            const downloads = path.join(OUTPUT, `downloads-audio-${name}`);
            const download = await downloadsInto(browser, downloads);
            const saved = await download(() => saveAll(page));
            const unzipped = path.join(downloads, 'unzipped');
            return { entries: unzip(path.join(downloads, saved.name), unzipped).sort(), unzipped };
        };
        assert.deepEqual((await zipOf('off')).entries, withoutAudio.sort());

        await page.evaluate(() => window.longTasks().splice(0));  // converting and zipping are not rendering
        await page.click('#with-audio');
        const { entries, unzipped } = await zipOf('on');
        assert.deepEqual(entries, withAudio.sort());
        for (const [, stem] of sung) {
            const text = readFileSync(path.join(unzipped, `${stem}/${stem}.txt`));
            assert.deepEqual(audioLines(text), [`#AUDIO:${stem}.wav`, `#MP3:${stem}.wav`], 'the text names the audio beside it');
            checkAudio(readFileSync(path.join(unzipped, `${stem}/${stem}.wav`)), readFileSync(path.join(unzipped, `${stem}.mid`)), `${stem}.wav`);
        }
        const seen = await page.evaluate(() => window.seen());
        for (const count of [1, 4]) {
            assert.ok(seen.some((line) => line.startsWith(`Rendering the audio: song ${count} of 4 (`)), `song ${count} of 4: ${seen.join(' | ')}`);
        }
        const longest = Math.max(0, ...(await page.evaluate(() => window.longTasks())));
        assert.ok(longest < 100, `a task held the page's thread ${longest} ms`);

        await page.click('#with-audio');
        assert.deepEqual((await zipOf('off-again')).entries, withoutAudio.sort(), 'the box off again: the zip without the audio');

        // The card of the name that looks like markup saves its own UltraStar song, named alike.
        const downloads = path.join(OUTPUT, 'downloads-audio-card');
        const download = await downloadsInto(browser, downloads);
        const saved = await download(() => saveUltrastarSong(page, 1));
        const [, stem] = songs[1];
        assert.equal(saved.name.endsWith('.zip'), true, saved.name);
        const card = unzip(path.join(downloads, saved.name), path.join(downloads, 'unzipped'));
        assert.deepEqual(card.sort(), [`${stem}/${stem}.txt`, `${stem}/${stem}.wav`]);
        assert.equal(await page.$$eval('#results img', (images) => images.length), 0, 'a name is text, never markup');
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('songs cleared away', () => {
    test('their render stops: no zip is saved, the synthesizer\'s worker is gone, and a song added after renders anew', async () => {
        const { page, errors } = await openPage(browser);
        const downloads = path.join(OUTPUT, 'downloads-audio-cleared');
        const download = await downloadsInto(browser, downloads);
        const rendering = () => page.workers().some((worker) => worker.url().endsWith('/audio_worker.js'));
        // The page's workers as the browser tells them, which takes it a moment.
        const waitFor = async (wanted) => {
            for (let waited = 0; rendering() !== wanted && waited < 10000; waited += 50) await new Promise((resolve) => setTimeout(resolve, 50));
            return rendering();
        };
        // A card's render, then one of "Download all".
        for (const start of [
            async () => page.click('.song .ultrastar-song'),
            async () => {
                await page.click('#with-audio');
                await page.click('#download-all');
            },
        ]) {
            await chooseFiles(page, [EXAMPLE, writeSong('short.zuno', withWords('la\n', 4))]);
            await start();
            await page.waitForFunction(() => [...document.querySelectorAll('#status, .ultrastar-song')].some((element) => element.textContent.startsWith('Rendering the audio')),
                { timeout: RENDER_TIMEOUT, polling: 50 });
            assert.equal(await waitFor(true), true, 'the synthesizer\'s worker renders');
            await page.click('#clear');
            await page.waitForFunction(() => document.querySelectorAll('.song').length === 0);
            assert.equal(await waitFor(false), false, 'its worker is gone');
            assert.equal(await page.$eval('#status', (status) => status.textContent), '');
            assert.equal(await page.$eval('#download-all', (button) => button.disabled), false, '"Download all" can be pressed again');
        }
        // Nothing was saved; a song added now renders.
        await chooseFiles(page, [writeSong('after.zuno', withWords('la la\n', 4))]);
        const saved = await download(() => saveUltrastarSong(page, -1));
        assert.equal(saved.name, 'after.zip');
        assert.deepEqual(unzip(path.join(downloads, saved.name), path.join(downloads, 'unzipped')).sort(), ['after/after.txt', 'after/after.wav']);
        assert.deepEqual(readdirSync(downloads).filter((name) => name.endsWith('.zip')), ['after.zip'], 'nothing else was saved');
        assert.deepEqual(errors, []);
        await page.close();
    });
});
