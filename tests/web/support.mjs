// What the page's tests share: the browser, downloads, the program's own conversion, and
// mido's reading of a MIDI file.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';

function required(name) {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set: run the test through scripts/web-test.sh`);
    return value;
}

// Set by scripts/web-test.sh.
export const PAGE_URL = required('MELDRIX_PAGE_URL');
export const PROGRAM = required('MELDRIX_PROGRAM');
export const OUTPUT = required('MELDRIX_TEST_OUTPUT');  // build/web-test
export const EXAMPLE = required('MELDRIX_EXAMPLE');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FACTS = path.join(path.dirname(new URL(import.meta.url).pathname), 'midi_facts.py');
const AUDIO_FACTS = path.join(path.dirname(new URL(import.meta.url).pathname), 'audio_facts.py');

// Chromium with a fresh profile that reaches for nothing on the network by itself.
export async function launchBrowser() {
    const profile = mkdtempSync(path.join(os.tmpdir(), 'meldrix-chromium-'));
    const browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        userDataDir: profile,
        args: [
            '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
            // Running as root in a container: Chromium's sandbox needs user namespaces it may lack.
            '--no-sandbox',
        ],
    });
    browser.on('disconnected', () => {
        try {
            rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        } catch {
            // Chromium may still be writing its last files: the folder is in the temporary one.
        }
    });
    return browser;
}

// A fresh page on the converter, with every request it makes recorded in `requests`;
// `beforeScripts` (a function) runs in the page before the page's own scripts.
export async function openPage(browser, viewport = { width: 1000, height: 900 }, beforeScripts = null) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
    const requests = [];
    const errors = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(PAGE_URL, { waitUntil: 'networkidle0' });
    return { page, requests, errors };
}

// A fresh folder under the test output holding `files` ({ relative path: bytes }).
export function makeFolder(name, files) {
    const folder = path.join(OUTPUT, 'folders', name);
    rmSync(folder, { recursive: true, force: true });
    for (const [relative, bytes] of Object.entries(files)) {
        mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
        writeFileSync(path.join(folder, relative), bytes);
    }
    return folder;
}

// Gives files to the page's file input and waits until each has its card and the page has
// finished (its .kar files made too).
export async function chooseFiles(page, files, { timeout = 30000 } = {}) {
    const before = await page.evaluate(songsCounted);
    const input = await page.$('#songs');
    await input.uploadFile(...files);
    await page.waitForFunction(songsCounted, { timeout }, before + files.length);
    await idle(page, timeout);
}

// The songs the page's summary counts ("3 converted · 1 with problems · 0 not converted"): every
// song given, once each has its card (the list shows some of them at a time); with `expected`,
// whether they are that many. Run in the page.
function songsCounted(expected) {
    const counts = (document.getElementById('summary').textContent.match(/\d+/g) ?? []).slice(0, 3);
    const counted = counts.reduce((sum, count) => sum + Number(count), 0);
    return expected === undefined ? counted : counted === expected;
}

// Waits until the page has no conversion left to do.
export async function idle(page, timeout = 30000) {
    await page.waitForFunction(() => document.body.dataset.busy === undefined, { timeout });
}

// How many of the list's cards, on every page of it (it shows fifty songs at a time), match
// `selector` as a card's selector goes on ('' for every card, ':not(.converted)', or what is in one:
// ' .downloads a'); the list is left on its first page.
export function countOverPages(page, selector) {
    return page.evaluate((selector) => {
        const pages = document.getElementById('pages');
        const choice = document.getElementById('page-choice');
        const turnTo = (index) => {
            choice.value = String(index);
            choice.dispatchEvent(new Event('change'));
        };
        let count = 0;
        for (let index = 0; index < (pages.hidden ? 1 : choice.options.length); ++index) {
            if (!pages.hidden) turnTo(index);
            count += document.querySelectorAll(`#results > .song${selector}`).length;
        }
        if (!pages.hidden) turnTo(0);
        return count;
    }, selector);
}

// Opens the words of every card that has them (they are made when first opened).
export async function openWords(page) {
    await page.$$eval('.song details.words', (all) => all.forEach((words) => { words.open = true; }));
    await page.waitForFunction(() => [...document.querySelectorAll('.song details.words')].every((words) => words.querySelector('.lyrics')));
}

// What the last card (or the given one) shows, its words opened.
export async function cardText(page, index = -1) {
    await openWords(page);
    return page.$$eval('.song', (cards, at) => {
        const card = cards.at(at);
        const fact = (term) =>
            [...card.querySelectorAll('.facts div')].find((pair) => pair.querySelector('dt').textContent === term)
                ?.querySelector('dd').textContent ?? null;
        return {
            name: card.querySelector('h2').textContent,
            outcome: card.querySelector('.outcome').textContent,
            notices: [...card.querySelectorAll('.notices li')].map((item) => ({ level: item.className, text: item.textContent })),
            length: fact('Length'),
            notes: fact('Notes'),
            lyricLines: [...card.querySelectorAll('.lyrics p')].map((line) => line.textContent),
            downloads: [...card.querySelectorAll('.downloads a')].map((link) => link.getAttribute('download')),
        };
    }, index);
}

// The bytes behind one of the last card's download links (".mid", ".kar" or ".lrc"), read in the page.
export async function linkBytes(page, type, index = -1) {
    const bytes = await page.$$eval('.song', async (cards, at, suffix) => {
        const link = [...cards.at(at).querySelectorAll('.downloads a')].find((a) => a.download.endsWith(suffix));
        link.focus();  // a link's file is made when someone reaches for it, as a user would
        return [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())];
    }, index, type);
    return Buffer.from(bytes);
}

// Lets the browser save downloads into a fresh folder; download(action) runs the action (a click,
// a key press) and resolves to the file that action saved: { name, bytes }.
export async function downloadsInto(browser, folder) {
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
    const names = new Map();
    const finished = new Map();
    session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
    session.on('Browser.downloadProgress', (event) => {
        if (event.state === 'completed' || event.state === 'canceled') finished.set(event.guid, event.state);
    });
    return async function download(action) {
        const seen = new Set(finished.keys());
        await action();
        for (let waited = 0; waited < 10000; waited += 50) {
            const guid = [...finished.keys()].find((key) => !seen.has(key));
            if (guid) {
                if (finished.get(guid) !== 'completed') throw new Error(`download ${names.get(guid)} was canceled`);
                const name = names.get(guid);
                return { name, bytes: readFileSync(path.join(folder, name)) };
            }
            await sleep(50);
        }
        throw new Error(`no download finished; the folder holds ${readdirSync(folder).join(', ') || 'nothing'}`);
    };
}

// Runs the program on a song file: { status, transcript, midi (null unless written), lrc (the
// .lrc file beside it, null unless written), ultrastar (NAME/NAME.txt beside it, null unless
// written) }. encoding: --encoding NAME; lrc: --lrc; utf8: --utf8; ultrastar: --ultrastar, the
// song named without its folder (as a file chosen alone in the page: no artist).
export function runProgram(song, { karaoke = false, encoding = null, lrc = false, utf8 = false, ultrastar = false } = {}) {
    const stem = path.basename(song).replace(/\.[^.]*$/, '');
    const midiPath = path.join(OUTPUT, 'program', `${stem}${karaoke ? '.kar' : '.mid'}`);
    const lrcPath = midiPath.replace(/\.[^.]*$/, '.lrc');
    const ultrastarFolder = path.join(OUTPUT, 'program', stem);
    mkdirSync(path.dirname(midiPath), { recursive: true });
    rmSync(midiPath, { force: true });
    rmSync(lrcPath, { force: true });
    rmSync(ultrastarFolder, { recursive: true, force: true });
    const options = [...(karaoke ? ['--kar'] : []), ...(encoding ? ['--encoding', encoding] : []), ...(lrc ? ['--lrc'] : []),
        ...(utf8 ? ['--utf8'] : []), ...(ultrastar ? ['--ultrastar'] : [])];
    const run = ultrastar
        ? spawnSync(PROGRAM, [...options, path.basename(song), midiPath], { encoding: 'utf8', cwd: path.dirname(song) })
        : spawnSync(PROGRAM, [...options, song, midiPath], { encoding: 'utf8' });
    const read = (file) => {
        try {
            return readFileSync(file);
        } catch {
            return null;  // not written
        }
    };
    return {
        status: run.status, transcript: run.stdout + run.stderr, midi: read(midiPath), lrc: lrc ? read(lrcPath) : null,
        ultrastar: ultrastar ? read(path.join(ultrastarFolder, `${stem}.txt`)) : null,
    };
}

// The program's UltraStar text as the page writes it: the program names the instrumental it
// renders beside the song, and its audio NAME.ogg; the page renders no instrumental (no
// #INSTRUMENTAL line), and its audio as NAME.wav.
export function asThePageWritesIt(text) {
    return Buffer.from(text.toString('latin1').replace(/^#INSTRUMENTAL:.*\n/m, '').replace(/^(#(?:AUDIO|MP3):.*)\.ogg$/gm, '$1.wav'), 'latin1');
}

// Whether the program can write .kar files.
export function programWritesKaraoke() {
    return spawnSync(PROGRAM, ['--help'], { encoding: 'utf8' }).stdout.includes('--kar');
}

// mido's reading of a MIDI file: { seconds, notes, lyricLines }.
export function midiFacts(bytes) {
    const file = path.join(OUTPUT, 'facts.mid');
    writeFileSync(file, bytes);
    return JSON.parse(execFileSync('/usr/bin/python3', [FACTS, file], { encoding: 'utf8' }));
}

// What Python's wave module reads in a WAV file (audio_facts.py): { channels, rate, sampleBytes,
// seconds, rms, onset }, and firstNote, the time of the first note of `midi` (bytes) if given.
export function audioFacts(wav, midi = null) {
    const files = [path.join(OUTPUT, 'facts.wav')];
    writeFileSync(files[0], wav);
    if (midi) {
        files.push(path.join(OUTPUT, 'facts-audio.mid'));
        writeFileSync(files[1], midi);
    }
    return JSON.parse(execFileSync('/usr/bin/python3', [AUDIO_FACTS, ...files], { encoding: 'utf8' }));
}

// The names in a zip file and its files extracted into a fresh folder, as Python reads them.
export function unzip(zipFile, into) {
    rmSync(into, { recursive: true, force: true });
    execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', zipFile, into]);
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c',
        'import json, sys, zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', zipFile], { encoding: 'utf8' }));
}

export function mmss(seconds) {
    const whole = Math.round(seconds);
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// Writes a song made by the tests into the test folder; returns its path.
export function writeSong(name, bytes) {
    const file = path.join(OUTPUT, 'songs', name);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, bytes);
    return file;
}

// The fields of /proc/PID/stat after the command's name (which may hold spaces): state, parent,
// ..., utime and stime 12th and 13th. Null for a process gone meanwhile.
export function processStat(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    } catch {
        return null;
    }
}

// The sum of valueOf(pid) over the browser's processes: its own and every one it started.
export function sumOverBrowser(browser, valueOf) {
    const children = new Map();
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        const parent = Number(processStat(pid)?.[1]);
        children.set(parent, [...(children.get(parent) ?? []), Number(pid)]);
    }
    let total = 0;
    for (const pending = [browser.process().pid]; pending.length > 0; ) {
        const pid = pending.pop();
        total += valueOf(pid);
        pending.push(...(children.get(pid) ?? []));
    }
    return total;
}

// Runs in the page before its scripts: window.longTasks() gives the duration (ms) of every task
// that held the page's thread 50 ms or more.
export function watchLongTasks() {
    const durations = [];
    new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) durations.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
    window.longTasks = () => durations;
}
