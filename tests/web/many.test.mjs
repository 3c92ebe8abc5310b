// A folder of 2,000 songs (one in ten cut short): once converted, nothing the singer does holds
// the page's thread long (the longest task, as the browser reports it; see LONGEST_MS): showing only
// the songs that need attention, finding a song, turning the list's pages (it shows fifty songs at
// a time), "Download all" (a compressed zip made with its progress shown, each file the
// program's bytes) and playing a song.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { songOfSize } from './songs.mjs';
import { OUTPUT, chooseFiles, countOverPages, downloadsInto, idle, launchBrowser, makeFolder, openPage, runProgram, watchLongTasks } from './support.mjs';

const SONGS = 2000;
// No task over 100 ms: a freeze a singer would notice (those this guards against were of 4-11 s).
// The test's own looks at the list are kept out of the timed parts (a look at every card's box is
// a task of its own).
const LONGEST_MS = 100;
// Play's start with 2,000 songs on the page is held to three times its start with one, or this.
const START_MS = 500;

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// The songs in 20 folders of 100; every tenth cut short (its card needs attention).
function collection() {
    const files = {};
    for (let index = 0; index < SONGS; ++index) {
        const whole = songOfSize(300, 120, index + 1);
        const name = `band-${String(Math.floor(index / 100)).padStart(2, '0')}/song-${String(index).padStart(4, '0')}.zuno`;
        files[name] = index % 10 === 9 ? whole.subarray(0, whole.length - 40) : whole;
    }
    return makeFolder('two-thousand', files);
}

// The longest task since the last call, in ms (0 for none of 50 ms or more).
async function longestTask(page) {
    return Math.max(0, ...(await page.evaluate(() => window.longTasks().splice(0))));
}

const A_PAGE = 50;  // the songs the list shows at a time

// The cards shown: in the list and laid out (on the screen or off it).
const shownCards = (page) => page.evaluate(() => [...document.querySelectorAll('.song')].filter((card) => card.getClientRects().length > 0).length);

// Which songs the list shows, as its menu of pages says ("51–100 of 2000").
const pagesShown = (page) => page.$eval('#page-choice', (choice) => choice.selectedOptions[0].text);

// Waits until `done(...args)` (run in the page every 100 ms) says the list is as asked; the longest task meanwhile.
async function arranged(page, done, ...args) {
    await page.waitForFunction(done, { timeout: 10000, polling: 100 }, ...args);
    return longestTask(page);
}

// Python's reading of a zip: each entry's name, how it is stored (8: deflated) and its sizes.
function zipEntries(file) {
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c',
        'import json, sys, zipfile; print(json.dumps([[i.filename, i.compress_type, i.compress_size, i.file_size] for i in zipfile.ZipFile(sys.argv[1]).infolist()]))',
        file], { encoding: 'utf8' }));
}

function zipEntry(file, name) {
    return execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))',
        file, name], { maxBuffer: 1 << 26 });
}

const longest = [];  // "what: ms" for each step, told at the end

function assertQuick(task, what) {
    longest.push(`${what} ${task} ms`);
    assert.ok(task < LONGEST_MS, `${what}: a task held the page's thread ${task} ms`);
}

// From a click on the card's Play to the song's time moving, in ms, clicked and timed in the page
// itself: puppeteer's handles on the 2,000 cards' controls would take seconds of their own.
async function playStart(page, card) {
    const took = await page.evaluate(async (at) => {
        const playPause = document.getElementById('play-pause');
        const seek = document.getElementById('seek');
        // The song is open once Pause waits for it; only then is the time moving this song's.
        const opened = new Promise((resolve) => {
            new MutationObserver((_, observer) => {
                if (!playPause.disabled) return;
                observer.disconnect();
                resolve();
            }).observe(playPause, { attributes: true, attributeFilter: ['disabled'] });
        });
        const started = performance.now();
        document.querySelectorAll('.song .player')[at].querySelector('button').click();
        await opened;
        while (playPause.disabled || Number(seek.value) <= 0) {
            if (performance.now() - started > 30000) throw new Error('the song did not start in 30 s');
            await new Promise((resolve) => setTimeout(resolve, 5));
        }
        return Math.round(performance.now() - started);
    }, card);
    await page.click('#close-player');
    return took;
}

// The middle of three starts, of the cards `at`.
async function typicalStart(page, at) {
    const took = [];
    for (const card of at) took.push(await playStart(page, card));
    return took.sort((a, b) => a - b)[1];
}

describe('2,000 songs', () => {
    test('the filter, the search, "Download all" and Play hold the page\'s thread less than 100 ms; Play starts about as soon as with one song', async (t) => {
        const folder = collection();
        // Play with one song on the page, the synthesizer loaded (by a first play).
        const alone = await openPage(browser, { width: 1280, height: 800 });
        await chooseFiles(alone.page, [path.join(folder, 'band-00/song-0000.zuno')]);
        await playStart(alone.page, 0);
        const single = await typicalStart(alone.page, [0, 0, 0]);
        await alone.page.close();

        const { page, errors } = await openPage(browser, { width: 1280, height: 800 }, watchLongTasks);
        await (await page.$('#folder')).uploadFile(folder);
        await page.waitForFunction((count) => document.getElementById('status').textContent === `${count} songs on this page.`,
            { timeout: 300000 }, SONGS);
        await idle(page, 300000);
        assert.equal(await countOverPages(page, ''), SONGS, 'every song on one page of the list');
        await playStart(page, 0);  // the synthesizer loaded
        await longestTask(page);

        // Only the songs that need attention, and all again. The test looks at the list cheaply
        // while it is timed (its look at every card's box is a task of 30-50 ms of its own), and
        // at every card once the longest task is read.
        await page.click('#attention');
        assertQuick(await arranged(page, (count) => document.getElementById('results').children.length === count
            && !document.querySelector('#results > .converted'), A_PAGE), 'showing the songs that need attention');
        assert.equal(await shownCards(page), A_PAGE);
        assert.equal(await pagesShown(page), `1–${A_PAGE} of ${SONGS / 10}`);
        assert.equal(await countOverPages(page, ':not(.converted)'), SONGS / 10);
        await longestTask(page);  // the test's own look
        await page.click('#attention');
        assertQuick(await arranged(page, (count) => document.getElementById('results').children.length === count
            && document.querySelector('#results > .song:nth-child(10)').classList.contains('problems'), A_PAGE), 'showing them all again');
        assert.equal(await shownCards(page), A_PAGE);
        assert.equal(await pagesShown(page), `1–${A_PAGE} of ${SONGS}`);

        // The list's pages: Next, and the menu to the last; the keyboard stays on the controls.
        await page.focus('#next-page');
        await page.keyboard.press('Enter');
        assertQuick(await arranged(page, () => document.querySelector('#results h2').textContent === 'two-thousand/band-00/song-0050.zuno'), 'the next songs');
        assert.equal(await pagesShown(page), `${A_PAGE + 1}–${2 * A_PAGE} of ${SONGS}`);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'next-page');
        await page.select('#page-choice', String(SONGS / A_PAGE - 1));
        assertQuick(await arranged(page, () => document.querySelector('#results h2').textContent === 'two-thousand/band-19/song-1950.zuno'), 'the last songs');
        assert.equal(await shownCards(page), A_PAGE);
        assert.equal(await page.evaluate(() => document.getElementById('next-page').disabled), true);
        await page.focus('#previous-page');
        await page.keyboard.press('Enter');
        await arranged(page, () => document.querySelector('#results h2').textContent === 'two-thousand/band-19/song-1900.zuno');
        await page.focus('#next-page');
        await page.keyboard.press('Enter');
        await arranged(page, () => document.getElementById('next-page').disabled);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'page-choice', 'the keyboard kept when Next can go no further');
        await longestTask(page);

        // Finding a song as one types, then every song again.
        await longestTask(page);
        await page.type('#search', 'band-07 song-0712', { delay: 20 });
        assertQuick(await arranged(page, () => document.getElementById('results').children.length === 1
            && document.querySelector('#results h2').textContent === 'two-thousand/band-07/song-0712.zuno'), 'typing a search');
        assert.equal(await shownCards(page), 1);
        assert.equal(await page.evaluate(() => document.getElementById('pages').hidden), true, 'no pages for one song');
        await page.$eval('#search', (search) => {
            search.value = '';
            search.dispatchEvent(new Event('input', { bubbles: true }));
        });
        await arranged(page, () => document.querySelector('#results h2').textContent === 'two-thousand/band-00/song-0000.zuno');
        assert.equal(await pagesShown(page), `1–${A_PAGE} of ${SONGS}`, 'a new search starts at the first songs');
        await longestTask(page);

        // "Download all": compressed, its progress shown, the files the program's.
        const statuses = new Set();
        const watching = setInterval(() => page.$eval('#status', (status) => status.textContent).then((text) => statuses.add(text), () => {}), 30);
        const downloads = await downloadsInto(browser, path.join(OUTPUT, 'downloads-2000'));
        const zip = await downloads(async () => {
            await page.click('#download-all');
            await page.waitForFunction(() => !document.getElementById('download-all').disabled, { timeout: 120000 });
        });
        clearInterval(watching);
        assertQuick(await longestTask(page), '"Download all"');
        assert.ok([...statuses].some((status) => /^Making the zip file: \d+ of \d+ files…$/.test(status)), [...statuses].join(' | '));
        const zipFile = path.join(OUTPUT, 'downloads-2000', zip.name);
        const entries = zipEntries(zipFile);
        assert.equal(entries.length, await countOverPages(page, ' .downloads a'), 'every file of every card');
        assert.deepEqual(entries.filter(([, method]) => method !== 8), [], 'every file deflated');
        const stored = entries.reduce((sum, [, , compressed]) => sum + compressed, 0);
        const whole = entries.reduce((sum, [, , , size]) => sum + size, 0);
        t.diagnostic(`the zip: ${entries.length} files, ${whole} bytes deflated to ${stored} (${zip.bytes.length} with its directory)`);
        assert.ok(stored < whole / 2, `deflated to ${stored} of ${whole} bytes`);
        for (const name of ['band-03/song-0300', 'band-19/song-1999']) {
            const song = path.join(folder, `${name}.zuno`);
            assert.ok(zipEntry(zipFile, `two-thousand/${name}.mid`).equals(runProgram(song).midi), `${name}.mid: the program's bytes`);
        }
        assert.ok(readFileSync(zipFile).length === zip.bytes.length);

        // Play with 2,000 songs on the page starts about as soon as with one (the songs' number
        // costs it nothing but the list's layout): within three times as long, or START_MS.
        await page.select('#page-choice', String(SONGS / A_PAGE - 1));
        await longestTask(page);
        const many = await typicalStart(page, [A_PAGE - 2, 1, A_PAGE / 2]);
        t.diagnostic(`Play started in ${single} ms with one song converted, ${many} ms with 2,000`);
        assert.ok(many <= Math.max(3 * single, START_MS), `Play started in ${many} ms with 2,000 songs, ${single} ms with one`);
        assertQuick(await longestTask(page), 'playing a song');
        t.diagnostic(`the longest tasks: ${longest.join(', ')}`);
        assert.deepEqual(errors, []);
        await page.close();
    });
});
