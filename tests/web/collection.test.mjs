// The page with a collection: a folder of songs (a damaged one, a file that is not a song, a file
// that is not .zuno), the summary and the filter, the zip's names for songs of one name and for
// names that look like paths or markup, a big song converting while the page answers, and the
// browser's memory over three batches of 500 songs.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, note, section, songFile, songOfSize } from './songs.mjs';
import {
    EXAMPLE, OUTPUT, PROGRAM, cardText, chooseFiles, countOverPages, downloadsInto, idle, launchBrowser, linkBytes, makeFolder, openPage,
    programWritesKaraoke, runProgram, sumOverBrowser, unzip, watchLongTasks, asThePageWritesIt,
} from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

const lyrics = lyricBytes('La la la\n');
const tenNotes = musicBytes(Array.from({ length: 10 }, (_, step) => note(step)));
const cutShort = (() => {
    const whole = songFile(section(lyrics), section(tenNotes));
    return whole.subarray(0, whole.length - 54);
})();

describe('a folder of songs', () => {
    test('its .zuno files in every subfolder convert; the summary counts them; the filter shows the ones that need attention; the zip keeps the folders', async () => {
        const folder = makeFolder('collection', {
            'good.zuno': readFileSync(EXAMPLE),
            'sub/cut-short.zuno': cutShort,
            'notes.zuno': Buffer.from('These are my notes, not a song.\n'),
            'cover.txt': Buffer.from('not a song either, and not .zuno'),
        });
        const { page, errors } = await openPage(browser);
        await (await page.$('#folder')).uploadFile(folder);
        await page.waitForFunction(() => document.querySelectorAll('.song').length === 3);
        await idle(page);
        assert.deepEqual(await page.$$eval('.song h2', (names) => names.map((name) => name.textContent)),
            ['collection/good.zuno', 'collection/notes.zuno', 'collection/sub/cut-short.zuno']);
        assert.equal(await page.$eval('#summary', (summary) => summary.textContent),
            '1 converted · 1 with problems · 1 not converted · 1 file skipped (not .zuno)');
        assert.equal((await cardText(page, 1)).outcome, 'Not converted:');
        assert.equal(runProgram(path.join(folder, 'notes.zuno')).status, 1, 'the program does not convert it either');
        assert.ok((await linkBytes(page, '.mid', 2)).equals(runProgram(path.join(folder, 'sub/cut-short.zuno')).midi));

        const shown = () => page.$$eval('.song', (cards) => cards.filter((card) => card.getClientRects().length > 0)
            .map((card) => card.querySelector('h2').textContent));
        await page.click('#attention');
        assert.deepEqual(await shown(), ['collection/notes.zuno', 'collection/sub/cut-short.zuno']);
        await page.click('#attention');
        assert.equal((await shown()).length, 3);

        const downloads = path.join(OUTPUT, 'downloads-folder');
        const download = await downloadsInto(browser, downloads);
        const zip = await download(() => page.click('#download-all'));
        const names = unzip(path.join(downloads, zip.name), path.join(downloads, 'unzipped'));
        assert.deepEqual(names.sort(), ['collection/good.kar', 'collection/good.lrc', 'collection/good.mid', 'collection/good/good.txt',
            'collection/sub/cut-short.kar', 'collection/sub/cut-short.lrc', 'collection/sub/cut-short.mid', 'collection/sub/cut-short/cut-short.txt']);
        assert.ok(readFileSync(path.join(downloads, 'unzipped/collection/good.mid')).equals(runProgram(EXAMPLE).midi));
        // The UltraStar songs as the program makes them from the folder, each artist its song's
        // folder ("collection", "sub").
        const program = path.join(OUTPUT, 'collection-ultrastar');
        rmSync(program, { recursive: true, force: true });
        // It exits 1 (not every song converted), its UltraStar songs written.
        spawnSync(PROGRAM, ['--ultrastar', '-j', '1', '--out-dir', program, folder], { stdio: 'ignore' });
        for (const song of ['good/good.txt', 'sub/cut-short/cut-short.txt']) {
            const made = readFileSync(path.join(downloads, 'unzipped/collection', song));
            assert.ok(made.equals(asThePageWritesIt(readFileSync(path.join(program, song)))), `${song}: the program's bytes\n${made}`);
        }
        assert.match(readFileSync(path.join(downloads, 'unzipped/collection/sub/cut-short/cut-short.txt'), 'utf8'), /^#ARTIST:sub$/m);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('dropped with a loose song beside it: the folder\'s songs in every subfolder and the loose one', async () => {
        const folder = makeFolder('dropped', {
            'good.zuno': readFileSync(EXAMPLE),
            'sub/deeper/cut-short.zuno': cutShort,
            'cover.txt': Buffer.from('not .zuno'),
        });
        const { page, errors } = await openPage(browser);
        // Chromium's own drop of files from the system: a folder comes as a directory entry.
        const session = await page.createCDPSession();
        const data = { items: [], files: [folder, EXAMPLE], dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) await session.send('Input.dispatchDragEvent', { type, x: 300, y: 60, data });
        await page.waitForFunction(() => document.querySelectorAll('.song').length === 3);
        await idle(page);
        assert.deepEqual(await page.$$eval('.song h2', (names) => names.map((name) => name.textContent)),
            ['dropped/good.zuno', 'dropped/sub/deeper/cut-short.zuno', 'twinkle.zuno']);
        assert.equal(await page.$eval('#summary', (summary) => summary.textContent),
            '2 converted · 1 with problems · 0 not converted · 1 file skipped (not .zuno)');
        assert.ok((await linkBytes(page, '.mid', 1)).equals(runProgram(path.join(folder, 'sub/deeper/cut-short.zuno')).midi));
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('finding a song', () => {
    test('typed words filter the cards by name or folder; the order is by name, by folder or by length', async () => {
        // Songs of 2, 8, 4 and 6 notes, so of four lengths.
        const songOf = (notes) => songFile(section(lyricBytes('la\n')), section(musicBytes(Array.from({ length: notes }, (_, step) => note(step)))));
        const folder = makeFolder('finding', {
            'pop/Zebra Dance.zuno': songOf(2),
            'pop/apple song.zuno': songOf(8),
            'rock/Mango Blues.zuno': songOf(4),
            'rock/banana.zuno': songOf(6),
        });
        const { page, errors } = await openPage(browser);
        await (await page.$('#folder')).uploadFile(folder);
        await page.waitForFunction(() => document.querySelectorAll('.song').length === 4);
        await idle(page);
        const shown = () => page.$$eval('.song', (cards) => cards.filter((card) => card.getClientRects().length > 0)
            .map((card) => card.querySelector('h2').textContent.replace('finding/', '')));
        assert.equal(await page.$eval('#find', (find) => find.hidden), false);

        await page.type('#search', 'POP');
        assert.deepEqual(await shown(), ['pop/Zebra Dance.zuno', 'pop/apple song.zuno']);
        await page.$eval('#search', (search) => { search.value = ''; });
        await page.type('#search', 'nan rock');  // every word, in any part of the name
        assert.deepEqual(await shown(), ['rock/banana.zuno']);
        await page.$eval('#search', (search) => { search.value = ''; search.dispatchEvent(new Event('input')); });
        assert.equal((await shown()).length, 4);

        await page.select('#order', 'name');
        assert.deepEqual(await shown(), ['pop/apple song.zuno', 'rock/banana.zuno', 'rock/Mango Blues.zuno', 'pop/Zebra Dance.zuno']);
        await page.select('#order', 'length');
        assert.deepEqual(await shown(), ['pop/Zebra Dance.zuno', 'rock/Mango Blues.zuno', 'rock/banana.zuno', 'pop/apple song.zuno']);
        await page.select('#order', 'folder');
        assert.deepEqual(await shown(), ['pop/apple song.zuno', 'pop/Zebra Dance.zuno', 'rock/banana.zuno', 'rock/Mango Blues.zuno']);
        await page.select('#order', 'added');  // as the folder gave them
        assert.deepEqual(await shown(), ['pop/Zebra Dance.zuno', 'pop/apple song.zuno', 'rock/Mango Blues.zuno', 'rock/banana.zuno']);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('a list longer than a page: 50 songs at a time, sorted and searched over every song; a page turned while a song plays shows its first songs below the player', async () => {
        // Names whose order by name ("song 2" before "song 10") is not the order they come in.
        const folder = makeFolder('pages-of-songs', Object.fromEntries(Array.from({ length: 120 }, (_, index) =>
            [`song ${index}.zuno`, songOfSize(20, 10, index + 1)])));
        const { page, errors } = await openPage(browser, { width: 1000, height: 900 });
        await (await page.$('#folder')).uploadFile(folder);
        await page.waitForFunction(() => document.getElementById('status').textContent === '120 songs on this page.', { timeout: 120000 });
        await idle(page);
        const names = () => page.$$eval('#results > .song h2', (titles) => titles.map((title) => title.textContent.replace('pages-of-songs/song ', '')));
        const place = () => page.$eval('#pages', (pages) => (pages.hidden ? null : pages.querySelector('select').selectedOptions[0].text));
        const numbers = (from, to) => Array.from({ length: to - from }, (_, index) => `${from + index}.zuno`);

        assert.equal((await names()).length, 50);
        assert.equal(await place(), '1–50 of 120');
        await page.select('#order', 'name');
        assert.deepEqual(await names(), numbers(0, 50), 'the first 50 of all 120 by name');
        await page.click('#next-page');
        assert.deepEqual(await names(), numbers(50, 100));
        assert.equal(await place(), '51–100 of 120');
        await page.type('#search', 'song 11');
        await page.waitForFunction(() => document.getElementById('pages').hidden);
        assert.deepEqual(await names(), ['11.zuno', ...numbers(110, 120)], 'found on any page, shown from the first');
        await page.$eval('#search', (search) => { search.value = ''; search.dispatchEvent(new Event('input')); });
        assert.deepEqual(await names(), numbers(0, 50));

        // A song open: the player keeps to the top of the screen; Next brings the next songs under it.
        await page.click('#results > .song .player button');
        await page.waitForFunction(() => !document.getElementById('player').hidden && !document.getElementById('play-pause').disabled, { timeout: 30000 });
        await page.click('#next-page');
        const boxes = await page.evaluate(() => ({
            player: document.getElementById('player').getBoundingClientRect().bottom,
            card: document.querySelector('#results > .song').getBoundingClientRect().top,
            screen: window.innerHeight,
        }));
        assert.deepEqual(await names(), numbers(50, 100));
        assert.ok(boxes.card >= boxes.player - 1 && boxes.card < boxes.screen, `the first card at ${boxes.card} px, the player's bottom at ${boxes.player} px`);
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('names in the zip', () => {
    test('made safe and unique', async () => {
        const { page } = await openPage(browser);
        const cases = await page.evaluate(async () => {
            const { safePath, ArchiveNames } = await import('./zip_names.js');
            const safe = ['../../etc/passwd', '/abs/song', 'C:\\Windows\\Temp\\abs', 'a\u0000b\u001fc\u007f', '..', './a/./b', 'a//b', '<b>x</b>']
                .map((name) => safePath(name));
            const names = new ArchiveNames();
            const both = ['.mid', '.kar'];
            const claimed = [['a', both], ['A', both], ['a (2)', both], ['dup/a', both], ['x', ['.mid']], ['x.mid/y', both], ['X.MID/z', both]]
                .map(([stem, extensions]) => names.claim(stem, extensions));
            return { safe, claimed };
        });
        assert.deepEqual(cases.safe, ['etc/passwd', 'abs/song', 'C__Windows_Temp_abs', 'a_b_c_', '_', 'a/b', 'a/b', '<b>x</b>']);
        // "x.mid" is a file: the folder of that name becomes "x.mid (2)".
        assert.deepEqual(cases.claimed, ['a', 'A (2)', 'a (2) (2)', 'dup/a', 'x', 'x.mid (2)/y', 'X.MID (2)/z']);
        await page.close();
    });

    test('songs of one name, and names that look like paths, markup or other scripts, all reach the zip', async () => {
        // Each song differs from the others, so each extracted file tells which song it is.
        const names = ['one/a.zuno', 'two/a.zuno', 'a (2).zuno', 'C:\\Windows\\Temp\\abs.zuno', '<img src=x onerror=alert(1)>.zuno',
            '\u0001bell.zuno', 'песня 歌.zuno'];
        const folder = makeFolder('names', Object.fromEntries(names.map((name, index) => [name, songOfSize(40 + index, 20, index + 1)])));
        const files = names.map((name) => path.join(folder, name));
        const { page, errors } = await openPage(browser);
        await chooseFiles(page, files);
        assert.deepEqual(await page.$$eval('.song h2', (all) => all.map((name) => name.textContent)), names.map((name) => path.basename(name)));
        assert.equal(await page.$$eval('#results img', (images) => images.length), 0, 'a name is text, never markup');

        const downloads = path.join(OUTPUT, 'downloads-names');
        const download = await downloadsInto(browser, downloads);
        const zip = await download(() => page.click('#download-all'));
        const unzipped = path.join(downloads, 'unzipped');
        const entries = unzip(path.join(downloads, zip.name), unzipped);
        assert.equal(entries.length, 4 * names.length);  // .mid, .kar, .lrc, NAME/NAME.txt
        assert.equal(new Set(entries.map((entry) => entry.toLowerCase())).size, entries.length, 'no two names alike');
        for (const entry of entries) {
            assert.doesNotMatch(entry, /^\/|(^|\/)\.\.(\/|$)|[\\:\u0000-\u001f]/, entry);
        }
        assert.ok(entries.includes('a.mid') && entries.includes('a (2).mid') && entries.includes('a (2) (2).mid'), entries.join(', '));
        assert.ok(entries.includes('C__Windows_Temp_abs.mid'), entries.join(', '));
        assert.ok(entries.includes('C__Windows_Temp_abs/C__Windows_Temp_abs.txt') && entries.includes('a (2) (2)/a (2).txt'), entries.join(', '));
        // Every song's .mid is in the zip: the program's bytes, each once.
        const extracted = entries.filter((entry) => entry.endsWith('.mid')).map((entry) => readFileSync(path.join(unzipped, entry)).toString('base64')).sort();
        const program = files.map((file) => runProgram(file).midi.toString('base64')).sort();
        assert.deepEqual(extracted, program);
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('the files of songs cleared away', () => {
    test('"Clear the list" releases every download, the zip\'s too', async () => {
        const { page, errors } = await openPage(browser);
        // The button shows only while there is a list to clear (as laid out, not as marked).
        const clearShown = () => page.$eval('#clear', (button) => button.getClientRects().length > 0);
        assert.equal(await clearShown(), false, 'the empty page');
        await chooseFiles(page, [EXAMPLE, writeSongFile('cut-short.zuno', cutShort)]);
        assert.equal(await clearShown(), true, 'songs to clear');
        const downloads = await downloadsInto(browser, path.join(OUTPUT, 'downloads-clear'));
        await downloads(() => page.click('#download-all'));
        // Each link's file is made when someone reaches for it: focused here, as from the keyboard.
        const urls = await page.evaluate(() => [...document.querySelectorAll('.downloads a')].map((link) => {
            link.focus();
            return link.href;
        }).concat(document.getElementById('download-all').dataset.url));
        assert.equal(urls.length, 9);  // each song's .mid, .kar, .lrc and UltraStar .txt, and the zip
        const readable = () => page.evaluate((all) => Promise.all(all.map((url) => fetch(url).then(() => true, () => false))), urls);
        assert.deepEqual(await readable(), Array(9).fill(true));
        await page.click('#clear');
        assert.deepEqual(await readable(), Array(9).fill(false));
        assert.equal(await page.$$eval('.song', (cards) => cards.length), 0);
        assert.equal(await page.$eval('#all', (all) => all.hidden), true);
        assert.equal(await clearShown(), false, 'cleared');
        assert.deepEqual(errors, []);
        await page.close();
    });
});

function writeSongFile(name, bytes) {
    return path.join(makeFolder(`single-${name}`, { [name]: bytes }), name);
}

describe('a big song', () => {
    test('2 million records: the page answers and shows progress meanwhile, and both downloads are the program\'s bytes', async () => {
        const song = path.join(makeFolder('big', { 'big.zuno': songOfSize(2_000_000, 1000) }), 'big.zuno');
        const { page, errors } = await openPage(browser, undefined, watchLongTasks);
        await page.evaluate(() => window.longTasks().splice(0));  // loading the page is not converting
        await (await page.$('#songs')).uploadFile(song);
        const statuses = new Set();
        const answers = [];
        while (await page.$('.song') === null || await page.evaluate(() => document.body.dataset.busy !== undefined)) {
            const asked = performance.now();
            statuses.add(await page.$eval('#status', (status) => status.textContent));
            answers.push(performance.now() - asked);
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        assert.ok([...statuses].some((status) => /^Converting 1 of 1: big\.zuno… \((lyrics|music) \d+ %\)$/.test(status)),
            [...statuses].join(' | '));
        const longest = Math.max(0, ...(await page.evaluate(() => window.longTasks())));
        assert.ok(longest < 300, `a task held the page's thread ${longest} ms`);
        assert.ok(Math.max(...answers) < 300, `the page took ${Math.max(...answers)} ms to answer`);

        const downloads = await downloadsInto(browser, path.join(OUTPUT, 'downloads-big'));
        const mid = await downloads(() => page.click('.song .downloads a[download$=".mid"]'));
        assert.ok(mid.bytes.equals(runProgram(song).midi), 'the .mid download is the program\'s');
        const kar = await downloads(() => page.click('.song .downloads a[download$=".kar"]'));
        if (programWritesKaraoke()) assert.ok(kar.bytes.equals(runProgram(song, { karaoke: true }).midi), 'the .kar download is the program\'s');
        else assert.equal(kar.bytes.subarray(0, 4).toString('latin1'), 'MThd');
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('allocations across the WebAssembly boundary', () => {
    test('a failing one gives a plain notice and leaks nothing', async () => {
        const { page } = await openPage(browser);
        const example = [...readFileSync(EXAMPLE)];
        const outcomes = await page.evaluate(async (bytes) => {
            const { default: createMeldrix } = await import('./meldrix.js');
            const { converterFor } = await import('./converter.js');
            const song = new Uint8Array(bytes);
            const results = [];
            // The first allocation (the song's), then the second (the title's) fails.
            for (const failing of [1, 2]) {
                const module = await createMeldrix();
                module._free(module._malloc(8));  // the module's first call replaces its own _malloc
                const malloc = module._malloc;
                const free = module._free;
                let calls = 0;
                let live = 0;
                module._malloc = (size) => {
                    if (++calls === failing) return 0;
                    ++live;
                    return malloc(size);
                };
                module._free = (at) => {
                    --live;
                    free(at);
                };
                const failed = converterFor(module)(song);
                const leftAllocated = live;
                module._malloc = malloc;
                module._free = free;
                const after = converterFor(module)(song);
                results.push({ notices: failed.notices, midi: failed.midi, live: leftAllocated, afterSize: after.midi?.length ?? 0 });
            }
            return results;
        }, example);
        const expected = runProgram(EXAMPLE).midi.length;
        for (const outcome of outcomes) {
            assert.deepEqual(outcome.notices, [{ level: 'stop', about: 'song', text: 'The browser ran out of memory converting this song. No MIDI file was made.' }]);
            assert.equal(outcome.midi, null);
            assert.equal(outcome.live, 0, 'what was allocated is freed');
            assert.equal(outcome.afterSize, expected, 'the next song converts');
        }
        await page.close();
    });
});

// The resident memory of each of the browser's processes, in bytes: pid -> bytes.
function browserMemory() {
    const each = new Map();
    sumOverBrowser(browser, (pid) => {
        try {
            each.set(pid, Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024);
        } catch {
            // gone meanwhile
        }
        return 0;
    });
    return each;
}

// What the browser's processes took since `start`: the growth of each, a process started since
// counted whole. A process that gave memory back (a page closed by an earlier test, whose
// renderer frees what it kept a while later) takes nothing: counted against the page's growth,
// it would hide part of a batch's.
function grownSince(start, now) {
    let grown = 0;
    for (const [pid, bytes] of now) grown += Math.max(0, bytes - (start.get(pid) ?? 0));
    return grown;
}

// The processes whose memory changed by a MiB or more since `start`, for the test's output:
// "pid +N MiB", a process started since or gone meanwhile too.
function processChanges(start, now) {
    const mib = (bytes) => Math.round(bytes / 2 ** 20);
    return [...new Set([...start.keys(), ...now.keys()])]
        .map((pid) => [pid, mib((now.get(pid) ?? 0) - (start.get(pid) ?? 0))])
        .filter(([, change]) => change !== 0)
        .map(([pid, change]) => `${pid}${start.has(pid) ? '' : ' (new)'}${now.has(pid) ? '' : ' (gone)'} ${change > 0 ? '+' : ''}${change} MiB`)
        .join(', ');
}

describe('memory', () => {
    test('three batches of 500 songs: the browser grows by at most twice the bytes it offers for download, and no more for the third than the first', async (t) => {
        const folder = makeFolder('batch', Object.fromEntries(Array.from({ length: 500 }, (_, index) =>
            [`song-${String(index).padStart(3, '0')}.zuno`, songOfSize(5000, 2000, index + 1)])));
        const files = readdirSync(folder).map((name) => path.join(folder, name));
        // What one batch offers: each song's .mid, .kar and .lrc, as the program writes them.
        const out = path.join(OUTPUT, 'batch-program');
        rmSync(out, { recursive: true, force: true });
        execFileSync(PROGRAM, ['-j', '1', '--lrc', '--out-dir', out, folder], { stdio: 'ignore' });
        if (programWritesKaraoke()) execFileSync(PROGRAM, ['--kar', '-j', '1', '--out-dir', out, folder], { stdio: 'ignore' });
        const outputs = readdirSync(out, { recursive: true }).map((name) => path.join(out, name)).filter((file) => statSync(file).isFile());
        let perBatch = outputs.reduce((sum, file) => sum + statSync(file).size, 0);
        if (!programWritesKaraoke()) perBatch *= 2;  // the .kar is about the .mid's size

        const { page, errors } = await openPage(browser);
        // The converter is loaded once, whatever the number of songs: it is in the start.
        await chooseFiles(page, [EXAMPLE]);
        const session = await page.createCDPSession();
        // What the browser would free under pressure: the page's and the worker's garbage.
        const settle = async () => {
            await session.send('HeapProfiler.collectGarbage');
            for (const worker of page.workers()) await worker.client.send('HeapProfiler.collectGarbage');
            await new Promise((resolve) => setTimeout(resolve, 1000));
            return browserMemory();
        };
        const start = await settle();
        const growth = [];
        for (let batch = 1; batch <= 3; ++batch) {
            await (await page.$('#folder')).uploadFile(folder);
            await page.waitForFunction((count) => document.getElementById('status').textContent === `${count} songs on this page.`,
                { timeout: 180000 }, 1 + batch * files.length);
            await idle(page, 180000);
            const now = await settle();
            growth.push(grownSince(start, now));
            t.diagnostic(`after batch ${batch}: the browser grew ${(growth.at(-1) / 2 ** 20).toFixed(0)} MiB, offering ${(batch * perBatch / 2 ** 20).toFixed(0)} MiB (by process: ${processChanges(start, now)})`);
        }
        assert.equal(await countOverPages(page, ''), 1 + 3 * files.length);
        assert.equal(await countOverPages(page, ' .downloads a'), 4 + 3 * 4 * files.length);
        assert.ok(growth[2] <= 2 * 3 * perBatch, `after three batches: grew ${growth[2]} bytes, offering ${3 * perBatch}`);
        // A batch's growth is measured to within a few MiB (what the collector left, the
        // allocator's pages): 5 % of the first batch's is that noise, no leak.
        assert.ok(growth[2] - growth[1] <= growth[0] * 1.05, `the third batch took ${growth[2] - growth[1]} bytes, the first ${growth[0]}`);
        assert.deepEqual(errors, []);
        await page.close();
    });
});
