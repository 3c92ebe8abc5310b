// While a song plays, the screen stays on and the device knows what plays, in headless Chromium,
// by what the browser reports: the page's screen wake lock held (an unreleased sentinel), given up
// on pause and on closing, given up by the browser when the page is hidden and held again when it
// is back; the Media Session's title, state and controls (its pause pauses, its play plays, its
// next track plays the queue's next song, and is not offered when nothing comes next).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, section, songFile } from './songs.mjs';
import { chooseFiles, launchBrowser, openPage, writeSong } from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Runs in the page before its scripts: keeps every wake lock sentinel the browser hands the page
// (window.sentinels), and the Media Session's action handlers as last set (window.actions).
function watchDevice() {
    const request = WakeLock.prototype.request;
    window.sentinels = [];
    WakeLock.prototype.request = async function (...args) {
        const sentinel = await request.apply(this, args);
        window.sentinels.push(sentinel);
        return sentinel;
    };
    const setActionHandler = MediaSession.prototype.setActionHandler;
    window.actions = {};
    MediaSession.prototype.setActionHandler = function (action, handler) {
        window.actions[action] = handler;
        return setActionHandler.call(this, action, handler);
    };
}

function song(name) {
    const text = `Words of ${name}`;
    const music = musicBytes([[0, 0, 0xc0, 0, 0], ...Array.from({ length: 40 }, (_, step) => [27, 25, 0, 60 + (step % 12), 100])]);
    return writeSong(name, songFile(section(lyricBytes(text)), section(music)));
}

// What the browser reports: the wake locks held, and the Media Session's title and state.
const device = (page) => page.evaluate(() => ({
    held: window.sentinels.filter((sentinel) => !sentinel.released).length,
    title: navigator.mediaSession.metadata?.title ?? null,
    state: navigator.mediaSession.playbackState,
    next: typeof window.actions.nexttrack === 'function',
}));
const time = (page) => page.$eval('#seek', (seek) => Number(seek.value));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the device while a song plays', () => {
    test('wake lock and Media Session: held while playing, given up when paused or hidden, held again; the controls work', async () => {
        const { page, errors } = await openPage(browser, undefined, watchDevice);
        await chooseFiles(page, [song('Калинка <i>.zuno'), song('second.zuno')]);
        assert.deepEqual(await device(page), { held: 0, title: null, state: 'none', next: false }, 'nothing before a song plays');
        await page.$$eval('.song .player', (players) => players[1].querySelectorAll('button')[1].click());  // second.zuno queued
        await page.click('.song .player button');
        await page.waitForFunction(() => !document.getElementById('play-pause').disabled && Number(document.getElementById('seek').value) > 0,
            { timeout: 30000 });
        await page.waitForFunction(() => window.sentinels.some((sentinel) => !sentinel.released));
        assert.deepEqual(await device(page), { held: 1, title: 'Калинка <i>.zuno', state: 'playing', next: true });

        // The session's pause pauses (the time stands still) and gives up the wake lock; its play plays on.
        await page.evaluate(() => window.actions.pause());
        assert.equal(await page.$eval('#play-pause', (button) => button.textContent), 'Play');
        const pausedAt = await time(page);
        await pause(400);
        assert.equal(await time(page), pausedAt, 'paused by the session');
        await page.waitForFunction(() => window.sentinels.every((sentinel) => sentinel.released));
        assert.equal((await device(page)).state, 'paused');
        await page.evaluate(() => window.actions.play());
        await pause(400);
        assert.ok(await time(page) > pausedAt, 'played on by the session');
        await page.waitForFunction(() => window.sentinels.some((sentinel) => !sentinel.released));
        assert.equal((await device(page)).state, 'playing');

        // The window minimized: the page hidden, the browser gives the lock up; back: held again.
        const cdp = await page.createCDPSession();
        const { windowId } = await cdp.send('Browser.getWindowForTarget');
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
        await page.waitForFunction(() => document.visibilityState === 'hidden' && window.sentinels.every((sentinel) => sentinel.released));
        const before = await page.evaluate(() => window.sentinels.length);
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
        await page.waitForFunction((count) => document.visibilityState === 'visible' &&
            window.sentinels.slice(count).some((sentinel) => !sentinel.released), { timeout: 5000 }, before);

        // The session's next track: the queue's next song, now; then nothing comes next.
        await page.evaluate(() => window.actions.nexttrack());
        await page.waitForFunction(() => document.getElementById('playing-title').textContent === 'second.zuno' &&
            !document.getElementById('play-pause').disabled, { timeout: 10000 });
        assert.deepEqual(await device(page), { held: 1, title: 'second.zuno', state: 'playing', next: false });

        // Closed: nothing held, nothing told.
        await page.click('#close-player');
        await page.waitForFunction(() => window.sentinels.every((sentinel) => sentinel.released));
        assert.deepEqual(await device(page), { held: 0, title: null, state: 'none', next: false });
        assert.deepEqual(errors, []);
        await page.close();
    });
});
