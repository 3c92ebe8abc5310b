// Songs converting in several workers at once: answers, cards and the zip keep the order the songs
// were given even when a later song finishes first, each answer belongs to its own song, a worker
// that dies fails only the song it was converting, and a file gone before it is read fails only
// its own song, not the songs read with it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, readFileSync, rmSync, utimesSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { songOfSize } from './songs.mjs';
import { OUTPUT, cardText, chooseFiles, downloadsInto, idle, launchBrowser, linkBytes, makeFolder, openPage, runProgram } from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Runs in the page: the page's Conversions with stand-in workers that take jobs a batch a message
// and answer each job after job.ms milliseconds, one at a time in the order sent, as the real
// worker does; a job with
// `dies` makes its worker fail as a worker whose memory ran out. Resolves to
// { resolved: paths in the order their answers resolved, finished: paths in the order the
// workers finished them, answers: { path: notice text }, converting: the path converting() gave
// first and after all resolved }.
async function convertWithStandIns(jobs, workers) {
    const { Conversions } = await import('./conversions.js');
    const finished = [];
    let made = 0;
    class StandInWorker {
        constructor() {
            this.number = made++;
            this.queue = [];
            this.busy = false;
            this.dead = false;
        }
        postMessage(jobs) {
            this.queue.push(...jobs);
            if (!this.busy) this.next();
        }
        next() {
            const job = this.queue.shift();
            this.busy = !!job;
            if (!job) return;
            setTimeout(() => {
                if (this.dead) return;
                if (job.dies) {
                    this.onerror({ message: 'Uncaught RangeError: Out of memory', preventDefault() {} });
                    return;
                }
                finished.push(job.path);
                const notice = { level: 'problem', text: `${job.path} in worker ${this.number}` };
                this.onmessage({ data: { id: job.id, type: 'done', midi: null, summary: null, notices: [notice] } });
                this.next();
            }, job.ms);
        }
        terminate() {
            this.dead = true;
        }
    }
    const realWorker = globalThis.Worker;
    globalThis.Worker = StandInWorker;
    try {
        const conversions = new Conversions({ workers });
        const resolved = [];
        const answers = {};
        const given = jobs.map((job) => conversions.convert(job).then((answer) => {
            resolved.push(job.path);
            answers[job.path] = answer.notices.map((notice) => notice.text).join(' | ');
        }));
        await null;  // the songs given at once are shared out
        const converting = [conversions.converting()?.path ?? null];
        await Promise.all(given);
        converting.push(conversions.converting()?.path ?? null);
        return { resolved, finished, answers, converting, workersMade: made };
    } finally {
        globalThis.Worker = realWorker;
    }
}

describe('conversions in several workers', () => {
    test('answers resolve in the order given, though later songs finish first', async () => {
        const { page } = await openPage(browser);
        const jobs = [{ path: 'long', ms: 400 }, ...Array.from({ length: 6 }, (_, index) => ({ path: `short-${index}`, ms: 5 }))];
        const outcome = await page.evaluate(convertWithStandIns, jobs, 2);
        const paths = jobs.map((job) => job.path);
        assert.notDeepEqual(outcome.finished, paths, 'the short songs finished before the long one');
        assert.deepEqual(outcome.resolved, paths);
        assert.deepEqual(outcome.converting, ['long', null]);
        for (const job of jobs) assert.match(outcome.answers[job.path], new RegExp(`^${job.path} in worker \\d$`), 'each answer is its own song\'s');
        await page.close();
    });

    test('a worker that dies fails only the song it was converting; its other songs convert in a new worker', async () => {
        const { page } = await openPage(browser);
        // Two workers, the songs shared out: a and b go to the first, which dies on a; c and d to
        // the second.
        const jobs = [{ path: 'a', ms: 20, dies: true }, { path: 'b', ms: 10 }, { path: 'c', ms: 50 }, { path: 'd', ms: 10 }];
        const outcome = await page.evaluate(convertWithStandIns, jobs, 2);
        assert.deepEqual(outcome.resolved, ['a', 'b', 'c', 'd']);
        assert.deepEqual(outcome.answers, {
            a: 'The browser ran out of memory converting this song. No MIDI file was made.',
            b: 'b in worker 2',
            c: 'c in worker 1',
            d: 'd in worker 1',
        });
        await page.close();
    });

    test('on the page: a big song first, small ones after; cards and zip in the songs\' order, each with its own bytes', async () => {
        const names = ['a-big.zuno', ...Array.from({ length: 8 }, (_, index) => `b-small-${index}.zuno`)];
        const folder = makeFolder('big-first', Object.fromEntries(names.map((name, index) =>
            [name, index === 0 ? songOfSize(400_000, 1000) : songOfSize(200, 100, index + 1)])));
        const files = names.map((name) => path.join(folder, name));

        const { page, errors } = await openPage(browser);
        await chooseFiles(page, files, { timeout: 120000 });
        assert.deepEqual(await page.$$eval('.song h2', (headings) => headings.map((heading) => heading.textContent)), names);
        for (const [index, file] of files.entries()) {
            assert.ok((await linkBytes(page, '.mid', index)).equals(runProgram(file).midi), `${names[index]}: the program's bytes`);
        }

        const download = await downloadsInto(browser, path.join(OUTPUT, 'downloads-big-first'));
        const zip = await download(() => page.click('#download-all'));
        const entries = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
            'import json, sys, zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))',
            path.join(OUTPUT, 'downloads-big-first', zip.name)], { encoding: 'utf8' }));
        assert.deepEqual(entries, names.flatMap((name) => ['.mid', '.kar', '.lrc', `/${path.basename(name, '.zuno')}.txt`]
            .map((ending) => name.replace('.zuno', ending))));
        const unzipped = path.join(OUTPUT, 'downloads-big-first', 'unzipped');
        rmSync(unzipped, { recursive: true, force: true });
        execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', path.join(OUTPUT, 'downloads-big-first', zip.name), unzipped]);
        for (const [index, file] of files.entries()) {
            const mid = readFileSync(path.join(unzipped, names[index].replace('.zuno', '.mid')));
            assert.ok(mid.equals(runProgram(file).midi), `${names[index]} in the zip: the program's bytes`);
        }
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('a song file changed after it was chosen: its card says it could not be read; the songs read with it convert', async () => {
        const names = Array.from({ length: 6 }, (_, index) => `song-${index}.zuno`);
        const folder = makeFolder('one-changed', Object.fromEntries(names.map((name, index) => [name, songOfSize(300, 100, index + 1)])));
        const files = names.map((name) => path.join(folder, name));
        const expected = files.map((file) => runProgram(file).midi);

        // The files chosen are held back from the page until one of them has changed on the disk:
        // the browser then refuses to read it, as it is no longer the file chosen.
        const { page, errors } = await openPage(browser);
        await page.evaluate(() => {
            window.heldBack = (event) => {
                window.chosen = [...event.target.files];
                event.stopImmediatePropagation();
            };
            window.addEventListener('change', window.heldBack, true);
        });
        await (await page.$('#songs')).uploadFile(...files);
        await page.waitForFunction(() => window.chosen?.length === 6);
        await page.evaluate(() => window.chosen.map((file) => file.size));  // as the browser saw them
        appendFileSync(files[2], 'changed');
        utimesSync(files[2], new Date(2001, 0, 1), new Date(2001, 0, 1));
        await page.evaluate(() => {
            window.removeEventListener('change', window.heldBack, true);
            const input = document.getElementById('songs');
            const given = new DataTransfer();
            for (const file of window.chosen) given.items.add(file);
            input.files = given.files;
            input.dispatchEvent(new Event('change'));
        });
        await page.waitForFunction(() => document.querySelectorAll('.song').length === 6);
        await idle(page);

        const gone = await cardText(page, 2);
        assert.equal(gone.outcome, 'Not converted:');
        assert.equal(gone.notices.length, 1);
        assert.match(gone.notices[0].text, /^The file could not be read: /);
        for (const index of [0, 1, 3, 4, 5]) {
            assert.ok((await linkBytes(page, '.mid', index)).equals(expected[index]), `${names[index]}: the program's bytes`);
        }
        assert.deepEqual(errors, []);
        await page.close();
    });
});
