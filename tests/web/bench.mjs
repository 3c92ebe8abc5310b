// The page's speed, measured side by side with the program's in one run (scripts/web-bench.sh):
// 300 typical songs (5000 music and 2000 lyric records each) converted by `MELDRIX -j 1 --out-dir`
// and by the page in headless Chromium, until each song has its .mid download ready (then until
// its .kar is ready too, with the processor time that took: wall times swing with what else the
// machine runs); and the longest task on the page's thread while a song of 2 million records
// converts. Prints the figures; exits 1 when the page takes more than 3 times the program's time,
// or holds its thread 0.3 s or more.
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { songOfSize } from './songs.mjs';
import { OUTPUT, PROGRAM, launchBrowser, openPage, processStat, sumOverBrowser, watchLongTasks } from './support.mjs';

const SONGS = 300;
const RUNS = 3;

const folder = path.join(OUTPUT, 'bench', 'songs');
rmSync(path.dirname(folder), { recursive: true, force: true });
mkdirSync(folder, { recursive: true });
for (let index = 0; index < SONGS; ++index) {
    writeFileSync(path.join(folder, `song-${String(index).padStart(3, '0')}.zuno`), songOfSize(5000, 2000, index + 1));
}
const big = path.join(OUTPUT, 'bench', 'big.zuno');
writeFileSync(big, songOfSize(2_000_000, 1000));

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

// The program's wall time, and its processor time (user + system; bash's `times` gives it): the
// program flushes each file to the disk, which a busy disk makes the larger part of its time.
function programSeconds() {
    const out = path.join(OUTPUT, 'bench', 'program');
    rmSync(out, { recursive: true, force: true });
    const start = process.hrtime.bigint();
    const run = spawnSync('/bin/bash', ['-c', '"$@" >/dev/null 2>&1 || exit 1; times', 'bash', PROGRAM, '-j', '1', '--out-dir', out, folder],
        { encoding: 'utf8' });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (run.status !== 0) throw new Error(`the program failed (${run.status})`);
    // times: the shell's user and system time, then its children's: "0m0.047s 0m0.237s".
    const [user, system] = run.stdout.trim().split('\n')[1].split(' ').map((value) => {
        const [, minutes, secs] = /(\d+)m([\d.]+)s/.exec(value);
        return Number(minutes) * 60 + Number(secs);
    });
    return { wall: seconds, processor: user + system };
}

// The processor time (user + system) Chromium's processes have used so far, in seconds: the
// browser's own process does much of the page's work (reading the files, keeping the MIDI files).
function browserProcessorSeconds(browser) {
    const ticks = (pid) => {
        const fields = processStat(pid);
        return fields ? Number(fields[11]) + Number(fields[12]) : 0;
    };
    return sumOverBrowser(browser, ticks) / 100;  // clock ticks of 10 ms
}


// Seconds from giving the page the folder until every song has its .mid link, and until the
// page is done (the .kar files too).
async function pageSeconds(browser) {
    const { page } = await openPage(browser);
    const input = await page.$('#folder');
    const timing = page.evaluate((count) => new Promise((resolve) => {
        let started = 0;
        let midReady = 0;
        const check = () => {
            if (!started && document.body.dataset.busy) started = performance.now();
            // Every song has its .mid once the summary counts them all (the list shows 100 at a time).
            const counted = (document.getElementById('summary').textContent.match(/\d+/g) ?? []).slice(0, 3).map(Number);
            if (!midReady && counted.length === 3 && counted[0] + counted[1] + counted[2] === count) midReady = performance.now();
            if (midReady && document.body.dataset.busy === undefined) {
                resolve({ started, mid: midReady, done: performance.now() });
                return;
            }
            requestAnimationFrame(check);
        };
        check();
    }), SONGS);
    const processorBefore = browserProcessorSeconds(browser);
    const given = await page.evaluate(() => performance.now());
    await input.uploadFile(folder);
    const { started, mid, done } = await timing;
    const processor = browserProcessorSeconds(browser) - processorBefore;
    await page.close();
    return { started: (started - given) / 1000, mid: (mid - given) / 1000, done: (done - given) / 1000, processor };
}

const browser = await launchBrowser();
try {
    const program = [];
    const processor = [];
    const mid = [];
    const done = [];
    const pageProcessor = [];
    for (let run = 0; run < RUNS; ++run) {
        const measured = programSeconds();
        program.push(measured.wall);
        processor.push(measured.processor);
        const page = await pageSeconds(browser);
        mid.push(page.mid);
        if (process.env.MELDRIX_BENCH_DETAIL) console.log(`  run ${run + 1}: the page started converting after ${page.started.toFixed(2)} s`);
        done.push(page.done);
        pageProcessor.push(page.processor);
    }
    const ratio = median(mid) / median(program);
    console.log(`${SONGS} typical songs, median of ${RUNS} runs:`);
    console.log(`  MELDRIX -j 1 --out-dir: ${median(program).toFixed(2)} s (processor time ${median(processor).toFixed(2)} s)`);
    console.log(`  the page, every .mid ready: ${median(mid).toFixed(2)} s (${ratio.toFixed(2)} times the program's)`);
    console.log(`  the page, every .mid and .kar ready: ${median(done).toFixed(2)} s (processor time of Chromium's processes ${median(pageProcessor).toFixed(2)} s)`);

    const { page } = await openPage(browser, undefined, watchLongTasks);
    await page.evaluate(() => window.longTasks().splice(0));
    await (await page.$('#songs')).uploadFile(big);
    await page.waitForFunction(() => document.querySelector('.song') && document.body.dataset.busy === undefined, { timeout: 120000 });
    const longest = Math.max(0, ...(await page.evaluate(() => window.longTasks())));
    console.log(`A song of 2 million records: the longest task on the page's thread ${longest.toFixed(0)} ms`);
    await page.close();
    if (ratio > 3 || longest >= 300) process.exitCode = 1;
} finally {
    await browser.close();
}
