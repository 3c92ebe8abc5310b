// The karaoke player in headless Chromium: the syllable marked at a known time, following the
// song as it plays, pause, seek, tempo, key (heard: the pitch measured, the drums left as they
// are), the melody's level and the volume (heard), each kept, a song without words, full screen
// and the keyboard.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, section, songFile } from './songs.mjs';
import { OUTPUT, chooseFiles, launchBrowser, openPage, writeSong } from './support.mjs';

const SECONDS_PER_TICK = 458752 / 27 / 1e6;

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Words sung at known ticks: [text, tick] for each syllable, "\r" ending a line.
const SYLLABLES = [['Sing ', 27], ['a ', 81], ['song\r', 135], ['of ', 216], ['six', 270], ['pence', 324]];
const words = lyricBytes(SYLLABLES.map(([text]) => text).join(''), (() => {
    const ticks = SYLLABLES.flatMap(([text, tick]) => [...text].map(() => tick));
    return (index) => ticks[index];
})());
// Forty quarter notes on channel 0 after a program change; `channel` 9 plays the drums.
function notes({ key = 69, program = 73, channel = 0, count = 40, step = 27, length = 25 } = {}) {
    return musicBytes([[0, 0, 0xc0 | channel, program, 0], ...Array.from({ length: count }, () => [step, length, channel, key, 100])]);
}
const song = () => writeSong('karaoke.zuno', songFile(section(words), section(notes())));

// Runs in the page before its scripts: what reaches the speakers is also analysed.
// window.loudness(ms) resolves to the largest sample over the next ms; window.pitch(ms) to the
// frequency (Hz) of the lowest strong component over the next ms (a sound's second harmonic may
// be its strongest).
function listen() {
    const connect = AudioNode.prototype.connect;
    let analyser = null;
    AudioNode.prototype.connect = function (destination, output = 0, ...rest) {
        if (destination instanceof AudioDestinationNode) {
            if (!analyser) {
                analyser = destination.context.createAnalyser();
                analyser.fftSize = 16384;
                analyser.smoothingTimeConstant = 0;
            }
            connect.call(this, analyser, output);
        }
        return connect.call(this, destination, output, ...rest);
    };
    const over = (ms, each) => new Promise((resolve) => {
        const timer = setInterval(each, 25);
        setTimeout(() => {
            clearInterval(timer);
            resolve();
        }, ms);
    });
    window.loudness = async (ms) => {
        const samples = new Float32Array(analyser.fftSize);
        let loudest = 0;
        await over(ms, () => {
            analyser.getFloatTimeDomainData(samples);
            for (const sample of samples) loudest = Math.max(loudest, Math.abs(sample));
        });
        return loudest;
    };
    window.pitch = async (ms) => {
        const frame = new Float32Array(analyser.frequencyBinCount);
        const power = new Float64Array(analyser.frequencyBinCount);
        await over(ms, () => {
            analyser.getFloatFrequencyData(frame);
            for (let bin = 0; bin < frame.length; ++bin) power[bin] += 10 ** (frame[bin] / 10);
        });
        const hertz = (bin) => (bin * analyser.context.sampleRate) / analyser.fftSize;
        const strongest = Math.max(...power);
        for (let bin = 1; bin + 1 < power.length; ++bin) {
            const peak = power[bin] >= power[bin - 1] && power[bin] >= power[bin + 1];
            if (hertz(bin) >= 100 && peak && power[bin] >= 0.1 * strongest) return hertz(bin);
        }
        return 0;
    };
}

async function openWithSong(file) {
    const opened = await openPage(browser, undefined, listen);
    await chooseFiles(opened.page, [file]);
    return opened;
}

async function play(page) {
    await page.click('.song .player button');
    await page.waitForFunction(() => !document.getElementById('play-pause').disabled && Number(document.getElementById('seek').value) > 0,
        { timeout: 30000 });
}

const time = (page) => page.$eval('#seek', (seek) => Number(seek.value));

async function seekTo(page, seconds) {
    await page.$eval('#seek', (seek, to) => {
        seek.value = String(to);
        seek.dispatchEvent(new Event('input', { bubbles: true }));
        seek.dispatchEvent(new Event('change', { bubbles: true }));
    }, seconds);
}

async function setRange(page, id, value) {
    await page.$eval(`#${id}`, (input, to) => {
        input.value = String(to);
        input.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
}

// The karaoke view: the syllables of the current line, each with its mark, and the next line.
const view = (page) => page.evaluate(() => ({
    now: [...document.querySelectorAll('#line-now span')].map((span) => [span.textContent, span.className]),
    next: document.getElementById('line-next').textContent,
    elapsed: document.getElementById('elapsed').textContent,
}));

// How fast the song's time goes against the clock, over `ms`.
async function speed(page, ms) {
    const from = await time(page);
    const started = Date.now();
    await new Promise((resolve) => setTimeout(resolve, ms));
    return ((await time(page)) - from) / ((Date.now() - started) / 1000);
}

describe('the karaoke view', () => {
    test('marks the syllable sung at a known time, paused and sought there, then follows the song as it plays', async () => {
        const { page, errors } = await openWithSong(song());
        await play(page);
        await page.click('#play-pause');
        assert.equal(await page.$eval('#play-pause', (button) => button.textContent), 'Play');
        assert.equal(await page.$eval('#total', (total) => total.textContent), '0:19');  // 40 quarter notes and a last one's end

        // 2.5 s is tick 147: "song" (tick 135) is being sung, the line's syllables before it sung.
        await seekTo(page, 2.5);
        assert.deepEqual(await view(page), {
            now: [['Sing ', 'sung'], ['a ', 'sung'], ['song', 'singing']], next: 'of sixpence', elapsed: '0:02',
        });
        assert.equal(await page.$eval('.song .player .now', (now) => now.textContent), 'Sing a song', 'the card tells the line too');
        // 4.7 s is tick 276: the second line, at "six" (tick 270).
        await seekTo(page, 4.7);
        assert.deepEqual(await view(page), { now: [['of ', 'sung'], ['six', 'singing'], ['pence', '']], next: '', elapsed: '0:04' });
        // Back before the first syllable: the first line shown, nothing sung yet.
        await seekTo(page, 0.2);
        assert.deepEqual((await view(page)).now, [['Sing ', ''], ['a ', ''], ['song', '']]);

        await page.click('#play-pause');
        await page.waitForFunction(() => document.querySelector('#line-now .singing')?.textContent === 'pence', { timeout: 15000 });
        const at = await time(page);
        // The bar shows the time to a tenth of a second.
        assert.ok(at >= 324 * SECONDS_PER_TICK - 0.1 && at < 324 * SECONDS_PER_TICK + 1, `"pence" marked at ${at} s, sung at 5.5 s`);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('the syllable being sung fills from the left over its time, at most a second before a pause', async () => {
        const { page, errors } = await openWithSong(song());
        await play(page);
        await page.click('#play-pause');
        const wipe = async () => {
            await new Promise((resolve) => setTimeout(resolve, 300));  // the view follows the seek
            return page.$eval('#line-now .singing', (span) => [span.textContent, parseFloat(getComputedStyle(span).getPropertyValue('--wipe'))]);
        };
        // "Sing " lasts from tick 27 to "a " at 81; "song" ends the line, which the next follows
        // 81 ticks (1.4 s) later: it fills in a second (58.9 ticks). The bar seeks to tenths of a
        // second: [seconds, the syllable, its first tick, its last].
        const songEnds = 135 + 1 / SECONDS_PER_TICK;
        for (const [seconds, text, from, to] of [[0.7, 'Sing ', 27, 81], [0.9, 'Sing ', 27, 81], [1.3, 'Sing ', 27, 81], [2.5, 'song', 135, songEnds], [3.4, 'song', 135, songEnds]]) {
            await seekTo(page, seconds);
            const percent = Math.min(100, (100 * (seconds / SECONDS_PER_TICK - from)) / (to - from));
            const [singing, filled] = await wipe();
            assert.equal(singing, text, `at ${seconds} s`);
            assert.ok(Math.abs(filled - percent) < 1, `at ${seconds} s: ${filled} % of "${text}" filled, not ${percent.toFixed(1)} %`);
        }
        // The fill is the sung colour up to the edge, the colour still to sing after it.
        const [fill, sung, unsung] = await page.evaluate(() => [
            getComputedStyle(document.querySelector('#line-now .singing')).backgroundImage,
            getComputedStyle(document.querySelector('#line-now .sung')).color,
            getComputedStyle(document.getElementById('line-now')).color,
        ]);
        assert.ok(fill.includes(sung) && fill.includes(unsung) && fill.indexOf(sung) < fill.indexOf(unsung), fill);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('a song without words says so, and plays', async () => {
        const { page, errors } = await openWithSong(writeSong('no-words.zuno', songFile(section([]), section(notes()))));
        await play(page);
        assert.equal(await page.$eval('#line-now', (line) => line.textContent), 'This song has no words: only its music plays.');
        assert.ok(await page.evaluate(() => window.loudness(1500)) > 0.01, 'it is heard');
        assert.ok(await time(page) > 0.5);
        assert.deepEqual(errors, []);
        await page.close();
    });
});

// A song of these words, each at its own tick (WORD_TICKS apart), "\r" ending a line.
const WORD_TICKS = 12;
function wordsSong(name, text) {
    const words = text.match(/[^ \r]+[ \r]*/g);
    const ticks = words.flatMap((word, index) => [...word].map(() => 27 + index * WORD_TICKS));
    return writeSong(name, songFile(section(lyricBytes(text, (index) => ticks[index])), section(notes({ count: 200 }))));
}
const LONG_LINE = 'Twinkle twinkle little star, how I wonder what you are, up above the world so high, like a diamond in the sky\r' +
    'When the blazing sun is gone\r';
const NO_LINE_BREAKS = Array.from({ length: 300 }, (_, index) => `word${index} `).join('');

describe('lines that fit', () => {
    const screens = [
        { width: 390, height: 844, fullScreen: false },
        { width: 1280, height: 800, fullScreen: false },
        { width: 1920, height: 1080, fullScreen: true },
    ];
    for (const [name, text, words] of [['a line of 105 characters', LONG_LINE, 21], ['a song without line breaks', NO_LINE_BREAKS, 300],
        ['a long line coming next', `Sing now\r${LONG_LINE}`, 28]]) {
        test(`${name}: within the screen's width at 390x844, 1280x800 and 1920x1080 full screen, the sung word always shown`, async () => {
            const file = wordsSong(`${name.replaceAll(' ', '-')}.zuno`, text);
            for (const screen of screens) {
                const { page, errors } = await openPage(browser, { width: screen.width, height: screen.height }, listen);
                await chooseFiles(page, [file]);
                await play(page);
                await page.click('#play-pause');
                if (screen.fullScreen) {
                    await page.focus('body');
                    await page.keyboard.press('f');
                    await page.waitForFunction(() => document.fullscreenElement?.id === 'player');
                }
                for (const word of [0, Math.floor(words / 2), words - 1]) {
                    // The middle of the word: the bar moves in tenths of a second.
                    await seekTo(page, (27 + word * WORD_TICKS + WORD_TICKS / 2) * SECONDS_PER_TICK);
                    await page.waitForFunction((at) => document.querySelector('#line-now .singing')?.textContent.startsWith(at), { timeout: 5000 },
                        text.match(/[^ \r]+/g)[word]).catch(async (error) => {
                        throw new Error(`${error.message}: ${await page.$eval('#line-now', (line) => line.innerHTML.slice(-500))} at ${await time(page)}`);
                    });
                    const box = await page.evaluate(() => {
                        const line = document.getElementById('line-now');
                        const rect = line.getBoundingClientRect();
                        const singing = line.querySelector('.singing').getBoundingClientRect();
                        const size = parseFloat(getComputedStyle(line).fontSize);
                        // The next line and the controls below the line stay on screen too.
                        const below = ['line-next', 'play-pause', 'seek', 'close-player'].map((id) => document.getElementById(id).getBoundingClientRect());
                        return { left: rect.left, right: rect.right, height: rect.height, size, singing: [singing.top, singing.bottom],
                            width: window.innerWidth, screenHeight: window.innerHeight, scrollWidth: line.scrollWidth, clientWidth: line.clientWidth,
                            below: below.map((each) => [each.top, each.bottom, each.left, each.right]) };
                    });
                    const where = `${screen.width}x${screen.height}, word ${word}`;
                    assert.ok(box.left >= 0 && box.right <= box.width && box.scrollWidth <= box.clientWidth, `${where}: within the width ${JSON.stringify(box)}`);
                    assert.ok(box.height <= 2 * box.size, `${where}: one row high ${JSON.stringify(box)}`);
                    assert.ok(box.singing[0] >= 0 && box.singing[1] <= box.screenHeight, `${where}: the sung word on screen ${JSON.stringify(box)}`);
                    for (const [top, bottom, left, right] of box.below) {
                        assert.ok(top >= 0 && bottom <= box.screenHeight && left >= 0 && right <= box.width,
                            `${where}: the next line and the controls on screen ${JSON.stringify(box)}`);
                    }
                    if (screen.fullScreen) {
                        assert.ok(box.size * 0.7 >= 0.04 * box.screenHeight - 0.5, `${where}: capitals 4 % of the screen ${JSON.stringify(box)}`);
                    }
                }
                assert.deepEqual(errors, []);
                await page.close();
            }
        });
    }
});

describe('coming in on time', () => {
    test('dots count the singer in over the last 3 s before a line after a long gap, and not after a short one', async () => {
        // Line 1 after a 10 s intro; line 2 one second after it; line 3 after 8 s of music.
        const at = (seconds) => Math.round(seconds / SECONDS_PER_TICK);
        const lines = [['Come ', 10], ['in\r', 10.5], ['right ', 11.5], ['now\r', 12], ['after ', 20], ['solo', 20.5]];
        const text = lines.map(([word]) => word).join('');
        const ticks = lines.flatMap(([word, seconds]) => [...word].map(() => at(seconds)));
        const file = writeSong('countdown.zuno', songFile(section(lyricBytes(text, (index) => ticks[index])), section(notes({ count: 60 }))));
        const { page, errors } = await openWithSong(file);
        await play(page);
        await page.click('#play-pause');
        const dotsAt = async (seconds) => {
            await seekTo(page, seconds);
            await page.waitForFunction((wanted) => Math.abs(Number(document.getElementById('seek').value) - wanted) < 0.06, {}, seconds);
            return page.$eval('#countdown', (dots) => [...dots.textContent].length);
        };
        const cases = [[6.5, 0], [7.5, 3], [8.5, 2], [9.5, 1], [10.2, 0], [11.2, 0], [15.5, 0], [17.8, 3], [18.9, 2], [19.9, 1], [20.6, 0]];
        for (const [seconds, dots] of cases) assert.equal(await dotsAt(seconds), dots, `at ${seconds} s`);
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('the audience\'s screen', () => {
    test('shows the words alone as the view shows them: the line, the syllable filled, the next line, the colours; and nothing once the song stops', async () => {
        const { page, errors } = await openWithSong(song());
        await play(page);
        await page.click('#play-pause');
        const opened = browser.waitForTarget((target) => target.url().endsWith('/audience.html'));
        await page.click('#audience-screen');
        const screen = await (await opened).page();
        await screen.setViewport({ width: 960, height: 540 });
        const shown = (on) => on.evaluate(() => ({
            now: [...document.querySelectorAll('#line-now span')].map((span) => [span.textContent, span.className]),
            wipe: document.querySelector('#line-now .singing')?.style.getPropertyValue('--wipe') ?? null,
            next: document.getElementById('line-next').textContent,
        }));
        // As the view shows it at 2.5 s ("song" being sung) and at 4.7 s (the second line, at "six").
        for (const [seconds, singing] of [[2.5, 'song'], [4.7, 'six']]) {
            await seekTo(page, seconds);
            await screen.waitForFunction((text) => document.querySelector('#line-now .singing')?.textContent === text, { timeout: 5000 }, singing);
            const view = await shown(page);
            assert.deepEqual(await shown(screen), view);
            assert.ok(parseFloat(view.wipe) > 0, `the fill at ${seconds} s: ${view.wipe}`);
        }
        await screen.screenshot({ path: path.join(OUTPUT, 'audience.png') });
        // The words alone: no control on it.
        assert.equal((await screen.$$('button, input, select, a')).length, 0);
        await page.select('#theme', 'amber');
        await screen.waitForFunction(() => document.getElementById('audience').dataset.theme === 'amber', { timeout: 5000 });
        await page.select('#theme', '');
        // A screen opened again while the song plays is told what the view shows at once.
        await screen.reload();
        await screen.waitForFunction(() => document.querySelector('#line-now .singing')?.textContent === 'six', { timeout: 5000 });
        await page.click('#close-player');
        await screen.waitForFunction(() => document.getElementById('line-now').textContent === '' && document.getElementById('line-next').textContent === '',
            { timeout: 5000 });
        assert.deepEqual(errors, []);
        await screen.close();
        await page.close();
    });
});

describe('the player\'s controls', () => {
    test('pause stops the time and the sound; play goes on from there; seeking moves while playing', async () => {
        const { page } = await openWithSong(song());
        await play(page);
        const loud = await page.evaluate(() => window.loudness(600));
        assert.ok(loud > 0.01, `heard while playing: ${loud}`);
        await page.click('#play-pause');
        const pausedAt = await time(page);
        // The analyser holds the last 0.34 s heard (16384 samples at 48 kHz).
        await new Promise((resolve) => setTimeout(resolve, 500));
        const quiet = await page.evaluate(() => window.loudness(800));
        // What rings on is the reverb's last echo, far below the music.
        assert.ok(quiet < 0.01 && quiet < loud / 10, `silent when paused: ${quiet}, ${loud} when playing`);
        assert.equal(await time(page), pausedAt, 'the time stands still');
        await page.click('#play-pause');
        await new Promise((resolve) => setTimeout(resolve, 800));
        const resumed = await time(page);
        assert.ok(resumed > pausedAt + 0.4 && resumed < pausedAt + 1.5, `resumed at ${pausedAt} s, ${resumed} s 0.8 s later`);

        await seekTo(page, 12);
        await new Promise((resolve) => setTimeout(resolve, 500));
        const sought = await time(page);
        assert.ok(sought >= 12 && sought < 13.5, `sought to 12 s, at ${sought} s`);
        assert.equal(await page.$eval('#elapsed', (elapsed) => elapsed.textContent), `0:${String(Math.floor(sought)).padStart(2, '0')}`);
        await page.close();
    });

    test('tempo: 50 % and 150 % play the song at half and one and a half times its speed', async () => {
        const { page } = await openWithSong(song());
        await play(page);
        for (const [percent, expected] of [[50, 0.5], [150, 1.5]]) {
            await setRange(page, 'tempo', percent);
            assert.equal(await page.$eval('#tempo-value', (value) => value.textContent), `${percent} %`);
            await new Promise((resolve) => setTimeout(resolve, 300));
            const measured = await speed(page, 2000);
            assert.ok(Math.abs(measured - expected) < 0.2, `at ${percent} %: ${measured} s of song a second`);
        }
        await setRange(page, 'tempo', 100);  // kept for the song otherwise, which later tests play
        await page.close();
    });

    test('key: the melody moves by the semitones asked, while playing; the drums stay as they are', async () => {
        const cases = [
            // A flute's A4 (440 Hz), then up 3 semitones and down 5.
            { name: 'flute', music: notes({ count: 30, step: 54, length: 50 }), keys: [[0, 440], [3, 523.3], [-5, 329.6]] },
            // A cowbell (key 56 on channel 10): shifted, it would be another sound or pitch.
            { name: 'cowbell', music: notes({ key: 56, program: 0, channel: 9, count: 60, step: 14, length: 12 }), keys: [[0, null], [6, 'same'], [-6, 'same']] },
        ];
        for (const { name, music, keys } of cases) {
            const { page } = await openWithSong(writeSong(`${name}.zuno`, songFile(section([]), section(music))));
            await play(page);
            let untouched = null;
            for (const [semitones, expected] of keys) {
                await setRange(page, 'key', semitones);
                assert.equal(await page.$eval('#key-value', (value) => value.textContent), semitones > 0 ? `+${semitones}` : String(semitones));
                await new Promise((resolve) => setTimeout(resolve, 1200));  // the next notes take it
                const peak = await page.evaluate(() => window.pitch(1000));
                const wanted = expected === 'same' ? untouched : expected ?? peak;
                untouched ??= peak;
                assert.ok(Math.abs(peak / wanted - 1) < 0.03, `${name}, key ${semitones}: ${peak.toFixed(1)} Hz, not ${wanted.toFixed(1)} Hz`);
            }
            await setRange(page, 'key', 0);  // kept for the song otherwise
            await page.close();
        }
    });

    test('the melody\'s level leaves out the sung channel alone; the volume, every one', async () => {
        // The melody (a flute's A4 on channel 0, on every syllable) and a flute's A3 on channel 1
        // between the syllables, which carries no melody.
        const events = [[0, 0, 0xc0, 73, 0], [0, 0, 0xc1, 73, 0]];
        for (let count = 0; count < 40; ++count) events.push([count === 0 ? 27 : 14, 25, 0, 69, 100], [13, 25, 1, 57, 100]);
        const { page } = await openWithSong(writeSong('duet.zuno', songFile(section(words), section(musicBytes(events)))));
        await play(page);
        const loudness = async () => {
            await new Promise((resolve) => setTimeout(resolve, 400));  // the next notes take it
            return page.evaluate(() => window.loudness(1500));
        };
        const both = await loudness();
        await setRange(page, 'melody', 0);
        assert.equal(await page.$eval('#melody-value', (value) => value.textContent), '0 %');
        const accompaniment = await loudness();
        assert.ok(accompaniment < 0.8 * both && accompaniment > 0.2 * both, `melody off: ${accompaniment} against ${both} with it`);
        await setRange(page, 'melody', 100);
        await setRange(page, 'volume', 0);
        await new Promise((resolve) => setTimeout(resolve, 1000));  // the notes sounding die away
        const silent = await loudness();
        assert.ok(silent < 0.02 * both, `volume 0: ${silent} against ${both}`);
        await setRange(page, 'volume', 100);
        await page.close();
    });

    test('key, tempo and the melody\'s level are kept for the song, known by its bytes whatever its name; the volume for every song', async () => {
        const bytes = songFile(section(words), section(notes()));
        const controls = (page) => page.evaluate(() => Object.fromEntries(['tempo', 'key', 'melody', 'volume']
            .map((id) => [id, [document.getElementById(id).value, document.getElementById(`${id}-value`).textContent]])));
        const first = await openWithSong(writeSong('kept.zuno', bytes));
        await play(first.page);
        for (const [id, value] of [['tempo', 120], ['key', 2], ['melody', 30], ['volume', 60]]) await setRange(first.page, id, value);
        await first.page.close();

        // Another visit, the song renamed: as it was left.
        const again = await openWithSong(writeSong('renamed/also kept.zuno', bytes));
        await play(again.page);
        assert.deepEqual(await controls(again.page),
            { tempo: ['120', '120 %'], key: ['2', '+2'], melody: ['30', '30 %'], volume: ['60', '60 %'] });
        // Kept by the SHA-256 of the song file; back at the usual settings, the song is forgotten.
        const kept = (page) => page.evaluate((name) => localStorage.getItem(name), `meldrix.song.${createHash('sha256').update(bytes).digest('hex')}`);
        assert.deepEqual(JSON.parse(await kept(again.page)), { tempo: 120, key: 2, melody: 30 });
        for (const [id, value] of [['tempo', 100], ['key', 0], ['melody', 100]]) await setRange(again.page, id, value);
        assert.equal(await kept(again.page), null);
        await again.page.close();

        // Another song: its own settings (the usual ones), the volume as left; no melody to set
        // in a song whose notes follow no syllable.
        const other = await openWithSong(writeSong('other.zuno', songFile(section([]), section(notes({ count: 12 })))));
        await play(other.page);
        assert.deepEqual(await controls(other.page),
            { tempo: ['100', '100 %'], key: ['0', '0'], melody: ['100', 'none found'], volume: ['60', '60 %'] });
        assert.equal(await other.page.$eval('#melody', (melody) => melody.disabled), true);
        await setRange(other.page, 'volume', 100);
        await other.page.close();
    });

    test('the words\' size and the colours are kept for every song, the line fitted again at its size', async () => {
        const { page } = await openWithSong(song());
        await play(page);
        const size = () => page.$eval('#line-now', (line) => parseFloat(getComputedStyle(line).fontSize));
        const usual = await size();
        await page.select('#words-size', '1.5');
        assert.ok(Math.abs((await size()) / usual - 1.5) < 0.01, `largest: ${await size()} px against ${usual} px`);
        await page.select('#theme', 'amber');
        await page.close();

        const again = await openWithSong(song());
        await play(again.page);
        assert.deepEqual(await again.page.evaluate(() => [document.getElementById('words-size').value, document.getElementById('theme').value,
            document.getElementById('player').dataset.theme]), ['1.5', 'amber', 'amber']);
        assert.ok(Math.abs((await again.page.$eval('#line-now', (line) => parseFloat(getComputedStyle(line).fontSize))) / usual - 1.5) < 0.01);
        await again.page.select('#words-size', '1');
        await again.page.select('#theme', '');
        await again.page.close();
    });

    test('on a phone: touch works and the player fits the screen', async () => {
        const phone = { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
        const page = (await openPage(browser, phone, listen)).page;
        await chooseFiles(page, [song()]);
        await page.tap('.song .player button');
        await page.waitForFunction(() => !document.getElementById('play-pause').disabled && Number(document.getElementById('seek').value) > 0,
            { timeout: 30000 });
        await page.tap('#play-pause');
        assert.equal(await page.$eval('#play-pause', (button) => button.textContent), 'Play');
        const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
        assert.ok(widths[0] <= widths[1], `page ${widths[0]} px wide on a ${widths[1]} px screen`);
        await page.screenshot({ path: path.join(OUTPUT, 'karaoke-phone.png') });
        await page.close();
    });

    test('sung against unsung words, and each against the background, at least 4.5:1 in the light and the dark scheme and every colour theme', async () => {
        // WCAG's contrast ratio of two CSS colours "rgb(r, g, b)".
        const contrast = (first, second) => {
            const luminance = (color) => {
                const [r, g, b] = color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((value) => {
                    const channel = value / 255;
                    return channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
                });
                return 0.2126 * r + 0.7152 * g + 0.0722 * b;
            };
            const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
            return (light + 0.05) / (dark + 0.05);
        };
        for (const scheme of ['light', 'dark']) {
            const { page, errors } = await openWithSong(song());
            await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
            await play(page);
            await page.click('#play-pause');
            await seekTo(page, 100 * SECONDS_PER_TICK);  // in the first line, "Sing a" sung, "song" not yet
            await page.waitForFunction(() => document.querySelector('#line-now span.sung') && document.querySelector('#line-now span:not(.sung):not(.singing)'));
            // Every colour theme the player offers, the device's scheme first.
            const themes = await page.$$eval('#theme option', (options) => options.map((option) => option.value));
            assert.deepEqual(themes, ['', 'light', 'dark', 'blue', 'amber']);
            for (const theme of themes) {
                await page.select('#theme', theme);
                const colors = await page.evaluate(() => ({
                    sung: getComputedStyle(document.querySelector('#line-now span.sung')).color,
                    unsung: getComputedStyle(document.querySelector('#line-now span:not(.sung):not(.singing)')).color,
                    background: getComputedStyle(document.getElementById('player')).backgroundColor,
                    title: getComputedStyle(document.getElementById('playing-title')).color,
                }));
                for (const [one, other] of [['sung', 'unsung'], ['sung', 'background'], ['unsung', 'background'], ['title', 'background']]) {
                    const ratio = contrast(colors[one], colors[other]);
                    assert.ok(ratio >= 4.5, `${scheme}, theme "${theme}": ${one} ${colors[one]} against ${other} ${colors[other]}: ${ratio.toFixed(2)}:1`);
                }
            }
            await page.select('#theme', '');  // kept for every song otherwise
            assert.deepEqual(errors, []);
            await page.close();
        }
    });

    test('from a card by the keyboard: Space plays, the next Space pauses; the bar steps 5 s and says the time', async () => {
        const { page, errors } = await openWithSong(song());
        await page.focus('.song .player button');
        await page.keyboard.press(' ');
        await page.waitForFunction(() => !document.getElementById('play-pause').disabled && Number(document.getElementById('seek').value) > 0,
            { timeout: 30000 });
        assert.equal(await page.evaluate(() => document.activeElement.id), 'play-pause', 'the keyboard goes on in the player');
        await page.keyboard.press(' ');
        const pausedAt = await time(page);
        await new Promise((resolve) => setTimeout(resolve, 400));
        assert.equal(await time(page), pausedAt, 'the second Space pauses');
        assert.equal(await page.$eval('#player', (panel) => panel.hidden), false, 'and the song stays open');
        await page.focus('#seek');
        await page.keyboard.press('ArrowRight');
        assert.ok(Math.abs((await time(page)) - (pausedAt + 5)) < 0.01, 'the bar\'s right arrow moves 5 s on');
        const spoken = await page.$eval('#seek', (seek) => seek.getAttribute('aria-valuetext'));
        const total = await page.$eval('#total', (shown) => shown.textContent);
        assert.equal(spoken, `${await page.$eval('#elapsed', (shown) => shown.textContent)} of ${total}`);
        assert.match(spoken, /^\d+:\d\d of \d+:\d\d$/);
        await page.click('#close-player');
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Play', 'closed: the focus back on the card');
        assert.deepEqual(errors, []);
        await page.close();
    });

    // A keyboard user's way back from a card to the player's controls: Shift+Tab, and Enter on a
    // link to the player on the way. The presses it takes, up to `most` (most + 1: not reached).
    async function pressesBackToPause(page, most) {
        for (let presses = 0; presses <= most; ++presses) {
            const focused = await page.evaluate(() => ({ id: document.activeElement.id, text: document.activeElement.textContent }));
            if (focused.id === 'play-pause') return presses;
            if (/player/i.test(focused.text)) {
                await page.keyboard.press('Enter');
            } else {
                await page.keyboard.down('Shift');
                await page.keyboard.press('Tab');
                await page.keyboard.up('Shift');
            }
        }
        return most + 1;
    }

    test('from the card\'s Stop back to the player\'s Pause in 2 presses (2 songs, either card), the keys working there', async () => {
        const { page, errors } = await openWithSong(song());
        await chooseFiles(page, [writeSong('second song.zuno', songFile(section(words), section(notes({ key: 72 }))))]);
        for (const card of [1, 0]) {
            const button = (await page.$$('.song .player button'))[card * 2];
            await button.focus();
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => !document.getElementById('play-pause').disabled && Number(document.getElementById('seek').value) > 0,
                { timeout: 30000 });
            // Back on the card (its button now Stop), then the way back to the player.
            await button.focus();
            assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Stop');
            const presses = await pressesBackToPause(page, 30);
            assert.ok(presses <= 2, `card ${card + 1}: ${presses} presses back to Pause`);
            const link = await page.$$eval('.song .to-player', (links) => links.map((shown) => shown.getClientRects().length > 0));
            assert.deepEqual(link, [card === 0, card === 1], 'the way to the player shown on the card playing alone');
            await page.keyboard.press(' ');
            const pausedAt = await time(page);
            await new Promise((resolve) => setTimeout(resolve, 300));
            assert.equal(await time(page), pausedAt, 'Space on Pause pauses');
            await page.keyboard.press(' ');
        }
        await page.click('#close-player');
        assert.deepEqual(await page.$$eval('.song .to-player', (links) => links.map((shown) => shown.getClientRects().length > 0)), [false, false],
            'no way to a closed player');
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('in full screen the controls fade out when the pointer rests, and come back with a move or a key; not outside it', async () => {
        const { page, errors } = await openWithSong(song());
        await play(page);
        const look = () => page.evaluate(() => ({
            // Opacity is not inherited: the rows that hold the controls are read.
            controls: ['.playing-title', '.transport', '.adjust'].map((selector) => getComputedStyle(document.querySelector(`#player ${selector}`)).opacity),
            cursor: getComputedStyle(document.getElementById('player')).cursor,
        }));
        const shown = { controls: ['1', '1', '1'], cursor: 'auto' };
        const faded = { controls: ['0', '0', '0'], cursor: 'none' };
        const fadedNow = () => page.waitForFunction(() => getComputedStyle(document.querySelector('#player .transport')).opacity === '0', { timeout: 6000 });
        await page.mouse.move(200, 200);
        await new Promise((resolve) => setTimeout(resolve, 3600));
        assert.deepEqual(await look(), shown, 'the page: the controls stay');

        await page.focus('body');
        await page.keyboard.press('f');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'player');
        await page.mouse.move(300, 300);
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.deepEqual(await look(), shown, 'full screen, the pointer just moved');
        await fadedNow();
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.deepEqual(await look(), faded, 'full screen, the pointer at rest');
        const box = await page.$eval('#line-now', (line) => line.getBoundingClientRect().top);
        await page.mouse.move(320, 310);
        await page.waitForFunction(() => getComputedStyle(document.querySelector('#player .transport')).opacity === '1', { timeout: 2000 });
        assert.equal(await page.$eval('#line-now', (line) => line.getBoundingClientRect().top), box, 'the words stay where they were');
        await fadedNow();
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => getComputedStyle(document.querySelector('#player .transport')).opacity === '1', { timeout: 2000 });
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('full screen and the keyboard: F, Space, the arrows; the line readable across a room', async () => {
        const { page, errors } = await openWithSong(song());
        await play(page);
        await page.focus('body');
        await page.keyboard.press('f');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'player');
        const [size, width] = await page.$eval('#line-now', (line) => [parseFloat(getComputedStyle(line).fontSize), window.innerWidth]);
        assert.ok(size >= 0.06 * width, `the line is ${size} px high on a ${width} px screen`);
        await page.screenshot({ path: path.join(OUTPUT, 'karaoke-full-screen.png') });

        await page.keyboard.press(' ');
        const pausedAt = await time(page);
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.equal(await time(page), pausedAt, 'Space pauses');
        await page.keyboard.press('ArrowRight');
        assert.ok(Math.abs((await time(page)) - (pausedAt + 5)) < 0.01, 'the right arrow moves 5 s on');
        await page.keyboard.press('ArrowLeft');
        assert.ok(Math.abs((await time(page)) - pausedAt) < 0.01, 'the left arrow moves 5 s back');
        await page.keyboard.press(' ');
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.ok(await time(page) > pausedAt, 'Space plays again');
        await page.keyboard.press('Escape');
        await page.keyboard.press('f');
        await page.waitForFunction(() => document.fullscreenElement === null);
        assert.deepEqual(errors, []);
        await page.close();
    });
});
