// The page for keyboard and screen reader users, checked by axe-core (npm) in headless Chromium:
// no serious or critical rule broken on the page with songs on it (a name that looks like markup,
// a damaged song), with a song playing in the karaoke view and songs in the queue, in the light
// and the dark scheme; and with more songs than the list shows at once, its pages.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, note, section, songFile, songOfSize } from './songs.mjs';
import { EXAMPLE, chooseFiles, idle, launchBrowser, makeFolder, openPage, openWords, writeSong } from './support.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// The serious and critical rules axe finds broken, each with where: "rule: selector, ...".
async function seriousProblems(page) {
    await page.addScriptTag({ path: AXE });
    // Also the rule (experimental in axe) that a control's name starts with the words it shows.
    const violations = await page.evaluate(async () => (await window.axe.run(document,
        { rules: { 'label-content-name-mismatch': { enabled: true } } })).violations);
    return violations.filter((rule) => rule.impact === 'serious' || rule.impact === 'critical')
        .map((rule) => `${rule.id}: ${rule.nodes.map((node) => `${node.target.join(' ')} (${node.failureSummary})`).join(', ')}`);
}

function markupSong() {
    const music = musicBytes(Array.from({ length: 24 }, (_, step) => note(step % 12)));
    return writeSong('<img src=x onerror=alert(1)> Мерцай.zuno', songFile(section(lyricBytes('Twinkle <b>twinkle</b>\rlittle star\r')), section(music)));
}
const damaged = () => writeSong('cut short.zuno', songFile(section(lyricBytes('Twinkle\r')), []).slice(0, 20));

describe('keyboard and screen readers', () => {
    for (const scheme of ['light', 'dark']) {
        test(`axe-core finds no serious or critical rule broken (${scheme}): songs, the words, a song playing, the queue`, async () => {
            const { page, errors } = await openPage(browser);
            await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
            await chooseFiles(page, [EXAMPLE, markupSong(), damaged()]);
            await openWords(page);
            assert.deepEqual(await seriousProblems(page), [], 'the song list');

            // Two songs queued, the first played and paused.
            await page.$$eval('.song .player', (players) => players.slice(0, 2).forEach((player) => player.querySelectorAll('button')[1].click()));
            await page.click('#play-queue');
            await page.waitForFunction(() => !document.getElementById('play-pause').disabled, { timeout: 30000 });
            await page.click('#play-pause');
            assert.deepEqual(await seriousProblems(page), [], 'a song playing, one queued');
            for (const theme of ['blue', 'amber']) {
                await page.select('#theme', theme);
                assert.deepEqual(await seriousProblems(page), [], `a song playing in the ${theme} theme`);
            }
            await page.select('#theme', '');
            assert.deepEqual(errors, []);
            await page.close();
        });
    }

    test('the list\'s pages (more songs than it shows at once): axe-core finds no serious or critical rule broken', async () => {
        const { page, errors } = await openPage(browser);
        const folder = makeFolder('pages', Object.fromEntries(Array.from({ length: 60 }, (_, index) =>
            [`<b>song</b> ${String(index).padStart(2, '0')}.zuno`, songOfSize(20, 10, index + 1)])));
        await (await page.$('#folder')).uploadFile(folder);
        await page.waitForFunction(() => document.getElementById('status').textContent === '60 songs on this page.', { timeout: 120000 });
        await idle(page);
        await page.click('#next-page');
        await page.waitForFunction(() => document.querySelector('#results h2').textContent === 'pages/<b>song</b> 50.zuno');
        assert.equal(await page.$eval('#page-choice', (choice) => choice.selectedOptions[0].text), '51–60 of 60');
        assert.equal(await page.$$eval('#results > .song', (cards) => cards.length), 10);
        assert.deepEqual(await seriousProblems(page), [], 'the last page of the list');
        assert.deepEqual(errors, []);
        await page.close();
    });
});
