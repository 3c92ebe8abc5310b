// The queue in headless Chromium: songs added from their cards (names that look like markup, in
// other scripts), moved and taken off with the keyboard kept in the list; a song played to its
// end in full screen, the next one counted down to and played in full screen too, then the view
// closed after the last; a countdown called off puts its song back first; "Next song" and
// "Play the queue"; clearing the page clears the queue.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, section, songFile } from './songs.mjs';
import { OUTPUT, chooseFiles, launchBrowser, openPage, writeSong } from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// A song of one line of words, a syllable every 27 ticks, over `count` quarter notes (27 ticks,
// 0.46 s, each).
function shortSong(name, words, count = 8) {
    const syllables = words.split(/(?<= )/);
    const ticks = syllables.flatMap((syllable, index) => [...syllable].map(() => 1 + index * 27));
    const music = musicBytes([[0, 0, 0xc0, 0, 0], ...Array.from({ length: count }, (_, step) => [27, 25, 0, 60 + (step % 12), 100])]);
    return writeSong(name, songFile(section(lyricBytes(words, (index) => ticks[index])), section(music)));
}

const NAMES = ['first.zuno', '<img src=x onerror=alert(1)> & "quoted".zuno', 'Калинка.zuno', '春の歌.zuno'];

// The queue as shown: each entry's name and which of its buttons are on.
const queueShown = (page) => page.evaluate(() => ({
    shown: !document.getElementById('queue').hidden,
    heading: document.getElementById('queue-heading').textContent,
    entries: [...document.querySelectorAll('#queue-list li')].map((item) => ({
        name: item.querySelector('.queued-name').textContent,
        on: [...item.querySelectorAll('button')].filter((button) => !button.disabled).map((button) => button.textContent),
    })),
}));
const names = async (page) => (await queueShown(page)).entries.map((entry) => entry.name);

// Adds the card's song (by its name) to the queue.
async function queueSong(page, name) {
    const index = await page.$$eval('.song h2', (headings, wanted) => headings.findIndex((heading) => heading.textContent === wanted), name);
    assert.ok(index >= 0, `a card for ${name}`);
    const buttons = await page.$$('.song .player');
    const add = await buttons[index].$('button:nth-of-type(2)');
    assert.equal(await add.evaluate((button) => button.textContent), 'Add to queue');
    await add.click();
}

// Clicks the entry's button ('Up', 'Down', 'Remove') by its accessible name.
async function entryButton(page, text, name) {
    await page.$eval(`#queue-list button[aria-label="${`${text}: ${name}`.replaceAll('"', '\\"')}"]`, (button) => button.click());
}

const playingTitle = (page) => page.$eval('#playing-title', (title) => title.textContent);

describe('the queue', () => {
    test('songs added from their cards, moved up and down, taken off; names shown as text', async () => {
        const files = NAMES.map((name, index) => shortSong(name, `Song ${index} here`));
        const { page, errors } = await openPage(browser);
        await chooseFiles(page, files);
        assert.equal((await queueShown(page)).shown, false, 'no queue before a song is added');
        for (const name of NAMES) await queueSong(page, name);
        await queueSong(page, NAMES[0]);  // a song twice: two singers, one song
        assert.deepEqual(await queueShown(page), {
            shown: true,
            heading: 'Queue: 5 songs',
            entries: [
                { name: NAMES[0], on: ['Down', 'Remove'] },
                { name: NAMES[1], on: ['Up', 'Down', 'Remove'] },
                { name: NAMES[2], on: ['Up', 'Down', 'Remove'] },
                { name: NAMES[3], on: ['Up', 'Down', 'Remove'] },
                { name: NAMES[0], on: ['Up', 'Remove'] },
            ],
        });
        assert.equal(await page.$$eval('#queue-list img', (images) => images.length), 0, 'a name that looks like markup is text');
        await page.$eval('#queue', (queue) => queue.scrollIntoView());
        await page.screenshot({ path: path.join(OUTPUT, 'queue.png') });

        // Moved up to the top by the keyboard: the focus follows it, onto Down once Up is off.
        await page.focus(`#queue-list li:nth-child(3) button[data-action="up"]`);
        await page.keyboard.press('Enter');
        assert.deepEqual(await names(page), [NAMES[0], NAMES[2], NAMES[1], NAMES[3], NAMES[0]]);
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), `Up: ${NAMES[2]}`);
        await page.keyboard.press('Enter');
        assert.deepEqual(await names(page), [NAMES[2], NAMES[0], NAMES[1], NAMES[3], NAMES[0]]);
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), `Down: ${NAMES[2]}`);
        await entryButton(page, 'Down', NAMES[3]);
        assert.deepEqual(await names(page), [NAMES[2], NAMES[0], NAMES[1], NAMES[0], NAMES[3]]);

        // Taken off: the focus on the entry that took its place; the last one's takes the one before.
        await page.focus('#queue-list li:nth-child(2) button[data-action="remove"]');
        await page.keyboard.press('Enter');
        assert.deepEqual(await names(page), [NAMES[2], NAMES[1], NAMES[0], NAMES[3]]);
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), `Remove: ${NAMES[1]}`);
        await page.focus('#queue-list li:nth-child(4) button[data-action="remove"]');
        await page.keyboard.press('Enter');
        assert.deepEqual(await names(page), [NAMES[2], NAMES[1], NAMES[0]]);
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), `Remove: ${NAMES[0]}`);
        assert.equal((await queueShown(page)).heading, 'Queue: 3 songs');

        // Clearing the page's list clears the queue: its songs are gone.
        await page.click('#clear');
        assert.deepEqual(await queueShown(page), { shown: false, heading: 'Queue: 0 songs', entries: [] });
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('a whole song played in full screen, then the next after a countdown, still full screen; the view closes after the last', async () => {
        const first = shortSong('opening.zuno', 'First song words');
        const second = shortSong('closing.zuno', 'Second song words');
        const { page, errors } = await openPage(browser, { width: 1280, height: 800 });
        await chooseFiles(page, [first, second]);
        await queueSong(page, 'opening.zuno');
        await queueSong(page, 'closing.zuno');
        await page.click('#play-queue');
        await page.waitForFunction(() => !document.getElementById('play-pause').disabled, { timeout: 30000 });
        assert.equal(await playingTitle(page), 'opening.zuno');
        assert.deepEqual(await names(page), ['closing.zuno'], 'the song playing is taken off the queue');
        assert.equal(await page.$eval('#up-next', (next) => next.textContent), 'Next: closing.zuno');
        await page.focus('body');
        await page.keyboard.press('f');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'player');

        // The first song plays to its end (3.7 s): the next one is counted down to, full screen kept.
        await page.waitForFunction(() => document.querySelector('#line-now .singing')?.textContent === 'words', { timeout: 10000 });
        await page.waitForFunction(() => document.getElementById('playing-title').textContent === 'Next in the queue', { timeout: 10000 });
        const between = await page.evaluate(() => ({
            full: document.fullscreenElement?.id,
            hidden: document.getElementById('player').hidden,
            now: document.getElementById('line-now').textContent,
            next: document.getElementById('line-next').textContent,
            card: [...document.querySelectorAll('.song')].map((card) => card.querySelector('.player button').textContent),
        }));
        assert.equal(between.full, 'player');
        assert.equal(between.hidden, false);
        assert.equal(between.now, 'closing.zuno');
        assert.match(between.next, /^Starts in [1-5] s$/);
        assert.deepEqual(between.card, ['Play', 'Play']);
        await page.screenshot({ path: path.join(OUTPUT, 'queue-next.png') });
        await page.waitForFunction(() => document.getElementById('playing-title').textContent === 'closing.zuno', { timeout: 10000, polling: 100 });

        // The next song plays in full screen, its own words shown; the queue is empty.
        await page.waitForFunction(() => document.getElementById('line-now').textContent === 'Second song words' &&
            Number(document.getElementById('seek').value) > 0, { timeout: 10000 });
        assert.equal(await page.evaluate(() => document.fullscreenElement?.id), 'player');
        assert.deepEqual(await queueShown(page), { shown: false, heading: 'Queue: 0 songs', entries: [] });
        assert.equal(await page.$$eval('.song .player button:first-of-type', (buttons) => buttons.map((button) => button.textContent).join()), 'Play,Stop');

        // After the last song: the view closes and leaves full screen.
        await page.waitForFunction(() => document.getElementById('player').hidden, { timeout: 15000 });
        assert.equal(await page.evaluate(() => document.fullscreenElement), null);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test('the countdown: called off, its song goes back first; "Next song" plays the next now', async () => {
        const songs = ['one.zuno', 'two.zuno', 'three.zuno'].map((name) => shortSong(name, `Words of ${name}`, 40));
        const { page, errors } = await openPage(browser);
        await chooseFiles(page, songs);
        for (const name of ['two.zuno', 'three.zuno']) await queueSong(page, name);
        await page.click('.song .player button');  // one.zuno's Play
        await page.waitForFunction(() => !document.getElementById('play-pause').disabled, { timeout: 30000 });
        assert.equal(await page.$eval('#next-song', (button) => button.hidden), false);

        // Near the end of one.zuno (18 s long): its end starts the count to two.zuno.
        await page.$eval('#seek', (seek) => {
            seek.value = String(Number(seek.max) - 0.5);
            seek.dispatchEvent(new Event('change', { bubbles: true }));
        });
        await page.waitForFunction(() => document.getElementById('playing-title').textContent === 'Next in the queue', { timeout: 10000 });
        assert.deepEqual(await names(page), ['three.zuno']);
        await page.click('#close-player');
        assert.equal(await page.$eval('#player', (panel) => panel.hidden), true);
        assert.deepEqual(await names(page), ['two.zuno', 'three.zuno'], 'the song counted down to waits first in the queue');
        // It is not started later by a countdown left running.
        await new Promise((resolve) => setTimeout(resolve, 5500));
        assert.equal(await page.$eval('#player', (panel) => panel.hidden), true);

        // "Play the queue", then "Next song": three.zuno at once, two.zuno stopped.
        await page.click('#play-queue');
        await page.waitForFunction(() => document.getElementById('playing-title').textContent === 'two.zuno' &&
            !document.getElementById('play-pause').disabled, { timeout: 10000 });
        await page.click('#next-song');
        await page.waitForFunction(() => document.getElementById('playing-title').textContent === 'three.zuno' &&
            !document.getElementById('play-pause').disabled, { timeout: 10000 });
        assert.deepEqual(await names(page), []);
        assert.equal(await page.$eval('#next-song', (button) => button.hidden), true, 'nothing next');
        assert.equal(await page.$$eval('.song .player button:first-of-type', (buttons) => buttons.map((button) => button.textContent).join()), 'Play,Play,Stop');
        assert.deepEqual(errors, []);
        await page.close();
    });
});
